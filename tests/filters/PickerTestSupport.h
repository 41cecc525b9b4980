#pragma once

#include "filters/ui/QBFilterIconPickerHostingController.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace quenbrook::test {

// The editor's side of the bridge, recording what it is told in order.
class RecordingPickerDelegate : public QObject, public QBFilterIconPickerHostingControllerDelegate {
  public:
    void filterSFSymbolPickerDidSelectSymbolName(const QString& symbolName) override {
        events.append(QStringLiteral("symbol ") + symbolName);
    }
    void filterEmojiPickerDidSelectEmoji(const QString& emoji) override {
        events.append(QStringLiteral("emoji ") + emoji);
    }
    void filterIconPickerDidConfirmSelection() override { events.append(QStringLiteral("confirm")); }

    QStringList events;
};

// A plain window hosting one picker view, shown on the offscreen screen.
class PickerHost {
  public:
    explicit PickerHost(QWidget* picker, QSize size = QSize(380, 440))
        : window_(std::make_unique<QWidget>()) {
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        picker->setParent(window_.get());
        layout->addWidget(picker);
        window_->resize(size);
        window_->show();
    }
    QWidget* window() const { return window_.get(); }

  private:
    std::unique_ptr<QWidget> window_;
};

// How many pixels of an image are clearly coloured (neither grey nor transparent).
inline int colouredPixelCount(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.alpha() > 200 && c.hsvSaturation() > 100 && c.value() > 60 ? 1 : 0;
        }
    }
    return count;
}

}  // namespace quenbrook::test
