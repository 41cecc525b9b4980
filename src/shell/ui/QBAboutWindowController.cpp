/*
 * Builds the About window on first demand and keeps it for later showings. showWindow() gets it
 * from window(), which runs windowDidLoad() while none is stored. That lays out the icon, name,
 * version, about text and maker button, and connects the two buttons to the slots that open the
 * product and maker sites. The window is stored as the last step, so a stored window is a complete
 * one.
 */
#include "shell/ui/QBAboutWindowController.h"

#include "QuenbrookVersion.h"
#include "kit/ZMKitUtils.h"
#include "kit/ui/ViewExtensions.h"
#include "platform/desktop/Workspace.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace quenbrook {

QBAboutWindowController::QBAboutWindowController() = default;
QBAboutWindowController::~QBAboutWindowController() = default;

QBAboutWindowController& QBAboutWindowController::shared() {
    // Never deleted, so its widgets are not torn down among the static objects, when the
    // application object may be gone.
    static QBAboutWindowController* controller = new QBAboutWindowController;  // kept until exit
    return *controller;
}

QUrl QBAboutWindowController::productSiteURL() {
    return QUrl(QStringLiteral(QUENBROOK_PRODUCT_SITE));
}

QUrl QBAboutWindowController::makerSiteURL() {
    QUrl url(QStringLiteral(QUENBROOK_MAKER_SITE));
    // Replaces the whole query, including one the site's address may already carry.
    url.setQuery(QString::fromLatin1(kMakerQuery));
    return url;
}

QWidget* QBAboutWindowController::window() {
    if (!window_) {
        windowDidLoad();
    }
    return window_.get();
}

void QBAboutWindowController::windowDidLoad() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(platform::StringTable::text("About Quenbrook"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    // The window is the parent of the widgets made here and deletes them, so the raw member
    // pointers are valid only as long as it lives.
    iconButton_ = new QToolButton(window.get());
    iconButton_->setObjectName(QStringLiteral("iconButton"));
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull()) {
        // Run from the build tree there is no installed icon: the panel icon's artwork stands in.
        icon = QIcon(QStringLiteral(":/status-item/menubarIconFrame-1.svg"));
    }
    iconButton_->setIcon(icon);
    iconButton_->setIconSize(QSize(64, 64));
    iconButton_->setAutoRaise(true);
    iconButton_->setCursor(Qt::PointingHandCursor);
    iconButton_->setToolTip(productSiteURL().toString());
    iconButton_->setAccessibleName(
        platform::StringTable::text("%1 website").arg(ZMKitUtils::applicationName()));

    auto* name = new QLabel(ZMKitUtils::applicationName(), window.get());
    QFont nameFont = name->font();
    nameFont.setBold(true);
    // Half as large again as the label's own font: 10 points become 15.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    name->setFont(nameFont);
    versionLabel_ = new QLabel(window.get());
    versionLabel_->setObjectName(QStringLiteral("versionLabel"));
    versionLabel_->setText(ZMKitUtils::shortVersionString());
    versionLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    aboutTextView_ = new QTextBrowser(window.get());
    aboutTextView_->setObjectName(QStringLiteral("aboutTextView"));
    aboutTextView_->setReadOnly(true);
    // Keeps a clicked link from being loaded into this view in place of the about text.
    aboutTextView_->setOpenLinks(false);
    aboutTextView_->setAccessibleName(platform::StringTable::text("About Quenbrook"));
    QFile about(QString::fromLatin1(kAboutResource));
    // If the resource can't be opened, the view stays empty and the window is still built.
    if (about.open(QIODevice::ReadOnly)) {
        aboutTextView_->setHtml(QString::fromUtf8(about.readAll()));
    }
    aboutTextView_->setMinimumSize(360, 160);

    makerButton_ = new QPushButton(QStringLiteral("zellmoor.com"), window.get());
    makerButton_->setObjectName(QStringLiteral("makerButton"));
    makerButton_->setFlat(true);
    makerButton_->setCursor(Qt::PointingHandCursor);

    auto* heading = new QVBoxLayout;
    heading->addWidget(name);
    heading->addWidget(versionLabel_);
    heading->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(iconButton_);
    top->addLayout(heading, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(makerButton_);
    auto* layout = new QVBoxLayout(window.get());
    layout->addLayout(top);
    // The stretch factor gives the text the spare height when the window grows; the rows above and
    // below keep theirs.
    layout->addWidget(aboutTextView_, 1);
    layout->addLayout(bottom);

    // Escape closes the window, as its close box does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window.get());
    // Works wherever the focus is in this window, the text view included.
    escape->setContext(Qt::WindowShortcut);
    // Closing only hides the window, as it is not set to delete itself on close; the next
    // showWindow() brings back the same one.
    connect(escape, &QShortcut::activated, window.get(), &QWidget::close);

    connect(iconButton_, &QToolButton::clicked, this, &QBAboutWindowController::iconClicked);
    connect(makerButton_, &QPushButton::clicked, this, &QBAboutWindowController::zellmoorClicked);
    window_ = std::move(window);
}

void QBAboutWindowController::showWindow() {
    // Read before window() is called, because that call creates the window and the answer would
    // then be false every time.
    const bool first = !window_;
    QWidget* shown = window();
    if (first) {
        // The size has to be settled before centring, which depends on it. Later showings skip
        // both steps, so a window the person has moved is not centred again.
        shown->adjustSize();
        centerWindowOnScreen(shown);
    }
    showAndActivateWindow(shown);
}

void QBAboutWindowController::iconClicked() {
    platform::Workspace::openURL(productSiteURL());
}

void QBAboutWindowController::zellmoorClicked() {
    platform::Workspace::openURL(makerSiteURL());
}

}  // namespace quenbrook
