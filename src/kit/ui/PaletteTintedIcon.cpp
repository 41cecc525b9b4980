/*
 * Keeps icons and widget looks in step with the palette in two ways. Icons get an engine that
 * looks up the colour on every pixmap request, so nothing has to notify them. Looks that must be
 * set on a widget go through a follower object, which applies them at once and again on each
 * palette or parent change.
 */
#include "kit/ui/PaletteTintedIcon.h"

#include "kit/ImageOperations.h"

#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace quenbrook {

namespace {

class PaletteTintedIconEngine : public QIconEngine {
  public:
    PaletteTintedIconEngine(QIcon symbol, const QWidget* widget, QPalette::ColorRole role,
                            QPalette::ColorRole activeRole)
        : symbol_(std::move(symbol)), widget_(widget), role_(role), activeRole_(activeRole) {}

    // The copy follows the same widget; if that is already gone, the copy gets null and uses the
    // application's palette.
    QIconEngine* clone() const override {
        return new PaletteTintedIconEngine(symbol_, widget_.data(), role_, activeRole_);
    }

    // QIcon asks for device pixels (the size in points times the screen's scale) and sets the ratio
    // of what it gets itself.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return tintedIconPixmap(symbol_, size, 1.0, colour(mode), mode);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The rect is in logical units while pixmap() expects device pixels: a 16 by 16 rect at
        // ratio 2 asks for 32 by 32, and setting the ratio on the result makes it count as 16 by
        // 16 again.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return symbol_.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return symbol_.availableSizes(mode, state);
    }

    QString iconName() override { return symbol_.name(); }

    bool isNull() override { return symbol_.isNull(); }

  private:
    // Reads the Active or Disabled group and never Inactive, so the icon does not change colour
    // when its window loses focus.
    QColor colour(QIcon::Mode mode) const {
        const QPalette palette = widget_ ? widget_->palette() : QApplication::palette();
        switch (mode) {
            case QIcon::Disabled:
                return palette.color(QPalette::Disabled, role_);
            case QIcon::Active:
            case QIcon::Selected:
                return palette.color(QPalette::Active, activeRole_);
            case QIcon::Normal:
                break;
        }
        return palette.color(QPalette::Active, role_);
    }

    QIcon symbol_;
    QPointer<const QWidget> widget_;
    QPalette::ColorRole role_;
    QPalette::ColorRole activeRole_;
};

// A child of the widget it watches, so it is deleted along with it and apply_ can hold a bare
// pointer to that widget.
class PaletteFollower : public QObject {
  public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
    }

    void run() {
        // When apply_ sets the widget's palette, Qt sends PaletteChange at once and eventFilter
        // calls back here; without the flag apply_ would be entered again from within itself.
        if (running_) {
            return;  // the palette the look sets itself
        }
        running_ = true;
        apply_();
        running_ = false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
            run();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> apply_;
    bool running_ = false;
};

}  // namespace

// Each call adds a follower and replaces none, so two calls for one widget keep both looks
// running.
void followPalette(QWidget* widget, std::function<void()> apply) {
    if (widget == nullptr || !apply) {
        return;
    }
    (new PaletteFollower(widget, std::move(apply)))->run();
}

void shadeText(QWidget* widget, QPalette::ColorRole role, qreal alpha) {
    followPalette(widget, [widget, role, alpha] {
        // Read from the application, because the widget's own palette already holds the shaded
        // colour after the first run.
        QColor colour = QApplication::palette().color(role);
        colour.setAlphaF(alpha);
        // Only these two roles are the widget's own; the rest keeps following the application's.
        QPalette palette;
        palette.setColor(QPalette::WindowText, colour);
        palette.setColor(QPalette::ButtonText, colour);
        widget->setPalette(palette);
    });
}

QIcon paletteTintedIcon(const QIcon& symbol, const QWidget* widget, QPalette::ColorRole role,
                        QPalette::ColorRole activeRole) {
    if (symbol.isNull()) {
        return {};
    }
    return QIcon(new PaletteTintedIconEngine(symbol, widget, role, activeRole));
}

QIcon menuTintedIcon(const QIcon& symbol, const QWidget* menu) {
    return paletteTintedIcon(symbol, menu, QPalette::Text, QPalette::HighlightedText);
}

}  // namespace quenbrook
