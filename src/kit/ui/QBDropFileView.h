#pragma once

#include <QColor>
#include <QFont>
#include <QUrl>
#include <QWidget>

#include <functional>

class QMimeData;

namespace quenbrook {

// A dashed target that takes exactly one dropped file, so a rule can be tried on it. It remembers the
// dropped file's URL and tells its owner.
class QBDropFileView : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kDropFileImage = ":/kit/DropFile.svg";
    static constexpr const char* kDropFileHoverImage = ":/kit/DropFileHover.svg";

    explicit QBDropFileView(QWidget* parent = nullptr);

    bool isReadyToDrop() const { return isReadyToDrop_; }
    QUrl droppedURL() const { return droppedURL_; }

    QColor inactiveColor() const { return inactiveColor_; }
    QColor activeColor() const { return activeColor_; }
    // The border's colour now.
    QColor borderColor() const { return isReadyToDrop_ ? activeColor_ : inactiveColor_; }

    // Called with the view after each accepted drop.
    void setAction(std::function<void(QBDropFileView* sender)> action) { action_ = std::move(action); }

    // The rectangle the border is drawn around, and where the text and the image go.
    QRectF borderRect() const;
    QRectF textRect() const;
    QRectF imageRect() const;
    QString currentText() const;

    // Whether a drag carrying `mimeData` would be taken: exactly one URL, a file.
    static bool acceptsDrag(const QMimeData* mimeData);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void setReadyToDrop(bool ready);

    bool isReadyToDrop_ = false;
    QColor inactiveColor_;
    QColor activeColor_;
    QColor textColor_;
    QFont textFont_;
    QUrl droppedURL_;
    std::function<void(QBDropFileView*)> action_;
};

}  // namespace quenbrook
