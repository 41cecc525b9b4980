#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace quenbrook {

// A frameless top-level that shows one content widget next to an anchor, transient for an owner
// window: the name-and-icon editor, tips. It is not a Qt::Popup, so windows opened from its content
// (a file dialog, a colour chooser) do not close it; it closes on Escape, on a click into another of
// our windows that is neither it nor a window opened from it, and when the program stops being active.
// The popover host never counts as an ordinary window for the main window's level.
class PopoverHost : public QWidget {
    Q_OBJECT
  public:
    enum class Edge { Right, Below };

    explicit PopoverHost(QWidget* content = nullptr);
    ~PopoverHost() override;

    // Takes ownership of `content` (the previous content is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Whether showing the host makes it the active window (the default: editors take the keyboard).
    // A host that only informs, a tip, leaves the keyboard where it is.
    void setActivatesWhenShown(bool activates);

    // Shows the host transient for `owner`'s window, on `edge` of `anchor` (global, y-down), moved
    // into the available area of the screen that holds the anchor.
    void showRelativeTo(QWidget* owner, const QRectF& anchor, Edge edge);

    // The window kind of a host on `platform` (Qt's platform name): a tool window, or natively on
    // Wayland a tool tip, placed relative to its owner, when the host only informs.
    static Qt::WindowFlags windowFlagsFor(bool activatesWhenShown, QStringView platform);

    // Top-left of a host of `size` on `edge` of `anchor`, kept inside `screenArea` (8 px gap).
    static QPointF placement(const QSizeF& size, const QRectF& anchor, Edge edge, const QRectF& screenArea);

  Q_SIGNALS:
    void closed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QPointer<QWidget> content_;
    bool activatesWhenShown_ = true;
};

}  // namespace quenbrook
