#pragma once

#include <QPointer>
#include <QWidget>

#include <QMenu>

#include <functional>

class QPainter;

namespace quenbrook {

// Shows a folder's path, shortened in the middle when it does not fit. Only its right end (a menu
// arrow) takes clicks: they open a menu of the path's folders and "Choose…"; a click anywhere else is
// left to the widget underneath (a table row gets selected).
class QBPathControl : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kMenuArrowWidth = 20;

    explicit QBPathControl(QWidget* parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString& path);

    // Called with the menu just before it opens; the owner may change it.
    void setWillPopUpMenu(std::function<void(QBPathControl* control, QMenu* menu)> hook) {
        willPopUpMenu_ = std::move(hook);
    }

    // The path and its folders up to the root, deepest first.
    static QStringList folderChain(const QString& path);
    // The text shown for the path at the given width.
    QString displayedText() const;
    QSize sizeHint() const override;

    // Whether "Choose…" offers files besides folders (folders only by default).
    bool allowsFiles() const { return allowsFiles_; }
    void setAllowsFiles(bool allowsFiles) { allowsFiles_ = allowsFiles; }

    // Draws the control for `path` into `rect` as the widget draws itself, for views that paint their
    // rows instead of holding a control per row; `widget` gives the style and the font.
    static void paintPath(QPainter* painter, const QRect& rect, const QString& path, const QWidget* widget,
                          const QColor& textColor);
    // The height the control asks for with this font.
    static int preferredHeight(const QFontMetrics& metrics);
    // The part of a control at `rect` that opens the menu.
    static QRect menuArrowRect(const QRect& rect);

    // Opens the menu under the control (without a nested event loop).
    void popUpMenu();
    // The menu while it is open.
    QMenu* menu() const { return menu_; }

  Q_SIGNALS:
    // The user picked another folder from the menu or the chooser.
    void pathChosen(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void choose();
    void pick(const QString& path);
    QRect textRect() const;

    QString path_;
    QPointer<QMenu> menu_;
    std::function<void(QBPathControl*, QMenu*)> willPopUpMenu_;
    bool allowsFiles_ = false;
};

}  // namespace quenbrook
