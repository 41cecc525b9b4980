#include "kit/ui/QBPathControl.h"

#include "kit/ui/FolderChooser.h"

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

QString folderTitle(const QString& folder) {
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? folder : name;
}
}  // namespace

QBPathControl::QBPathControl(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void QBPathControl::setPath(const QString& path) {
    path_ = path;
    setToolTip(QDir::toNativeSeparators(path));
    update();
}

QStringList QBPathControl::folderChain(const QString& path) {
    QStringList chain;
    if (path.isEmpty())
        return chain;
    QString current = QDir::cleanPath(path);
    while (true) {
        chain.append(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current || parent.isEmpty() || parent == QStringLiteral("."))
            break;
        current = parent;
    }
    return chain;
}

QRect QBPathControl::textRect() const {
    const int left = kIconSize + 2 * kSpacing;
    return QRect(left, 0, std::max(0, width() - kMenuArrowWidth - left), height());
}

QString QBPathControl::displayedText() const {
    return fontMetrics().elidedText(QDir::toNativeSeparators(path_), Qt::ElideMiddle, textRect().width());
}

QSize QBPathControl::sizeHint() const {
    return {200, std::max(kIconSize + 4, fontMetrics().height() + 4)};
}

void QBPathControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!path_.isEmpty()) {
        const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
        icon.paint(&painter, QRect(kSpacing, (height() - kIconSize) / 2, kIconSize, kIconSize));
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, displayedText());

    QStyleOption arrow;
    arrow.initFrom(this);
    arrow.rect = QRect(width() - kMenuArrowWidth, 0, kMenuArrowWidth, height()).adjusted(5, 0, -5, 0);
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, &painter, this);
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
    if (menu_)
        menu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu_ = menu;
    menu->addAction(QString::fromUtf8(kChooseTitle), this, [this] { choose(); });
    const QStringList chain = folderChain(path_);
    if (!chain.isEmpty())
        menu->addSeparator();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon, nullptr, this);
    for (const QString& folder : chain)
        menu->addAction(folderIcon, folderTitle(folder), this, [this, folder] { pick(folder); });
    if (willPopUpMenu_)
        willPopUpMenu_(this, menu);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

void QBPathControl::choose() {
    FolderChooser::Options options;
    options.directory = path_;
    QPointer<QBPathControl> self(this);
    FolderChooser::shared().chooseFolders(window(), options, [self](const QStringList& paths) {
        if (self && !paths.isEmpty())
            self->pick(paths.first());
    });
}

void QBPathControl::pick(const QString& path) {
    setPath(path);
    Q_EMIT pathChosen(path);
}

}  // namespace quenbrook
