/*
 * Shows a path as an icon, a shortened text and a menu arrow, and lets the user replace it from a
 * menu. A left click on the arrow builds a new menu from the current path; its folder entries and
 * the folder chooser both end in pick, which sets the path and then emits the signal. The drawing
 * is static and shares its rectangles and shortening with the widget's own methods, so a row
 * painted by a view looks like a real control.
 */
#include "kit/ui/QBPathControl.h"

#include "kit/StringUtils.h"
#include "kit/ui/FolderChooser.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace quenbrook {

namespace {
constexpr int kIconSize = 16;
constexpr int kSpacing = 4;

// A root such as "/" has no file name, so it is titled with its whole path.
QString folderTitle(const QString& folder) {
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? folder : name;
}
}  // namespace

QBPathControl::QBPathControl(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Emits nothing, so an owner can set the path without getting its own change back; pathChosen
// comes from pick.
void QBPathControl::setPath(const QString& path) {
    path_ = path;
    setToolTip(QDir::toNativeSeparators(path));
    update();
}

QStringList QBPathControl::folderChain(const QString& path) {
    QStringList chain;
    if (path.isEmpty())
        return chain;
    // Cleaning drops a trailing slash, which would otherwise make the first parent the same folder
    // again.
    QString current = QDir::cleanPath(path);
    while (true) {
        chain.append(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, and a relative path ends at ".": "/a/b" gives "/a/b", "/a",
        // "/", while "a/b" gives "a/b", "a".
        if (parent == current || parent.isEmpty() || parent == QStringLiteral("."))
            break;
        current = parent;
    }
    return chain;
}

namespace {
// Leaves 24 px for the icon with a gap on both sides and 20 px for the arrow: a width of 200
// leaves 156 for the text. The width stops at zero in a very narrow rectangle.
QRect textRectIn(const QRect& rect) {
    const int left = kIconSize + 2 * kSpacing;
    return QRect(rect.left() + left, rect.top(),
                 std::max(0, rect.width() - QBPathControl::kMenuArrowWidth - left), rect.height());
}

QString elidedPath(const QFontMetrics& metrics, const QString& path, int width) {
    // Elided first, then isolated: the cut never takes the closing mark away.
    return isolatedForDisplay(metrics.elidedText(QDir::toNativeSeparators(path), Qt::ElideMiddle, width));
}
}  // namespace

QRect QBPathControl::textRect() const {
    return textRectIn(rect());
}

QString QBPathControl::displayedText() const {
    return elidedPath(fontMetrics(), path_, textRect().width());
}

// Room for the icon or the font, whichever is taller, plus 4 px: a font height of 15 gives 20, one
// of 22 gives 26.
int QBPathControl::preferredHeight(const QFontMetrics& metrics) {
    return std::max(kIconSize + 4, metrics.height() + 4);
}

QRect QBPathControl::menuArrowRect(const QRect& rect) {
    // QRect's right() is the last pixel inside, hence the + 1: for a rectangle from 0 with width
    // 200 the arrow starts at 180, where mousePressEvent starts to take clicks.
    return QRect(rect.right() + 1 - kMenuArrowWidth, rect.top(), kMenuArrowWidth, rect.height());
}

// Without a widget the application's style and the painter's font are used. An empty path draws no
// icon but keeps its space, and the arrow is drawn either way.
void QBPathControl::paintPath(QPainter* painter, const QRect& rect, const QString& path,
                              const QWidget* widget, const QColor& textColor) {
    QStyle* style = widget ? widget->style() : QApplication::style();
    painter->save();
    if (!path.isEmpty()) {
        const QIcon icon = style->standardIcon(QStyle::SP_DirIcon, nullptr, widget);
        icon.paint(painter, QRect(rect.left() + kSpacing, rect.top() + (rect.height() - kIconSize) / 2,
                                  kIconSize, kIconSize));
    }
    const QRect text = textRectIn(rect);
    const QFontMetrics metrics = widget ? widget->fontMetrics() : painter->fontMetrics();
    painter->setPen(textColor);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, elidedPath(metrics, path, text.width()));

    QStyleOption arrow;
    if (widget)
        arrow.initFrom(widget);
    arrow.rect = menuArrowRect(rect).adjusted(5, 0, -5, 0);
    arrow.palette.setColor(QPalette::ButtonText, textColor);
    arrow.palette.setColor(QPalette::WindowText, textColor);
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
    painter->restore();
}

QSize QBPathControl::sizeHint() const {
    return {200, preferredHeight(fontMetrics())};
}

void QBPathControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPath(&painter, rect(), path_, this, palette().color(QPalette::WindowText));
}

void QBPathControl::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (event->button() == Qt::LeftButton && at.x() >= width() - kMenuArrowWidth && at.x() < width()) {
        event->accept();
        popUpMenu();
        return;
    }
    // The rest of the control belongs to what it sits on.
    event->ignore();
}

void QBPathControl::popUpMenu() {
    // An earlier menu that still exists is deleted later, from the event loop, since this call may
    // come from within its own handling.
    if (menu_)
        menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    menu->addAction(platform::StringTable::text("Choose\u2026"), this, [this] { choose(); });
    const QStringList chain = folderChain(path_);
    if (!chain.isEmpty())
        menu->addSeparator();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
    // Each action keeps its own copy of the folder, so it does not depend on path_ staying the
    // same while the menu is open.
    for (const QString& folder : chain)
        menu->addAction(folderIcon, folderTitle(folder), this, [this, folder] { pick(folder); });
    // Runs once all entries are in place, so the owner can change or remove them too.
    if (willPopUpMenu_)
        willPopUpMenu_(this, menu);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void QBPathControl::choose() {
    FolderChooser::Options options;
    options.directory = path_;
    options.canChooseFiles = allowsFiles_;
    // The answer may come after the control is gone; the guarded pointer then makes it do nothing.
    // An empty list leaves the path as it was.
    QPointer<QBPathControl> self(this);
    FolderChooser::shared().chooseFolders(window(), options, [self](const QStringList& paths) {
        if (self && !paths.isEmpty())
            self->pick(paths.first());
    });
}

void QBPathControl::pick(const QString& path) {
    // Set before the signal, so a receiver that asks path() gets the new one.
    setPath(path);
    Q_EMIT pathChosen(path);
}

}  // namespace quenbrook
