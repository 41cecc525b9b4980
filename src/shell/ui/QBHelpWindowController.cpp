/*
 * Shows one of three help pages, read from the program's resources, under a row of tab buttons.
 * The window is built at the first call of window() and then kept, so the page and position last
 * between shows. A press on a tab goes through showPage, which switches the buttons and loads the
 * page. The button and browser pointers are null until windowDidLoad has run, and the window owns
 * what they point to.
 */
#include "shell/ui/QBHelpWindowController.h"

#include "kit/ui/ViewExtensions.h"
#include "kit/ui/ZMBlockDrawView.h"
#include "kit/ui/ZMGlowButton.h"
#include "platform/foundation/StringTable.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

namespace quenbrook {

QBHelpWindowController::QBHelpWindowController() = default;
QBHelpWindowController::~QBHelpWindowController() = default;

// Set piece by piece and not parsed from one string, so the spaces in the page names need no
// escaping by hand. "Quenbrook Help" gives the path "/help/Quenbrook Help.html".
QUrl QBHelpWindowController::pageURL(const char* name) {
    QUrl url;
    url.setScheme(QStringLiteral("qrc"));
    url.setPath(QStringLiteral("/help/%1.html").arg(QString::fromLatin1(name)));
    return url;
}

// Makes the window on demand but does not show it. The controller keeps ownership, so callers must
// not delete the result.
QWidget* QBHelpWindowController::window() {
    if (!window_) {
        windowDidLoad();
    }
    return window_.get();
}

void QBHelpWindowController::windowDidLoad() {
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(platform::StringTable::text("Quenbrook Help"));
    window->resize(560, 520);

    buttonsBackgroundView_ = new ZMBlockDrawView(window.get());
    buttonsBackgroundView_->setObjectName(QStringLiteral("buttonsBackgroundView"));
    buttonsBackgroundView_->setFixedHeight(52);
    // Top to bottom: white 0.3, 0.2 from a fifth down to three fifths, 0.1 at the foot.
    buttonsBackgroundView_->setDrawRectBlock([](ZMBlockDrawView* view, QPainter& painter, const QRect&) {
        // The gradient is tied to the whole view and not to the rectangle passed in, so the bands
        // stay put whatever part is painted. At the fixed height of 52 it runs from y 0 to 51, and
        // the flat middle band lies at about y 10 to 31.
        const QRect bounds = view->rect();
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
        gradient.setColorAt(0.0, QColor::fromRgbF(0.3f, 0.3f, 0.3f));
        gradient.setColorAt(0.2, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        gradient.setColorAt(0.6, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
        gradient.setColorAt(1.0, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
        painter.fillRect(bounds, gradient);
    });

    const QColor glow = QColor::fromRgbF(0.20703125f, 0.73828125f, 1.0f, 1.0f);
    auto makeButton = [&](const char* title, const char* name) {
        auto* button = new ZMGlowButton(buttonsBackgroundView_);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromLatin1(title));
        button->setFlat(true);
        // White on the dark strip in either appearance: the style's own (light) fill of a pressed
        // button is replaced by a faint white one, so the tab that is on stays readable.
        button->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; padding: 6px 14px; background: transparent; border: none; }"
            "QPushButton:checked { background: rgba(255, 255, 255, 40); border-radius: 4px; }"));
        button->setShadow(glow, QPointF(0, 0), 8);
        return button;
    };
    interfaceButton_ = makeButton("Interface", "interfaceButton");
    keyboardButton_ = makeButton("Keyboard", "keyboardButton");
    mouseButton_ = makeButton("Mouse", "mouseButton");
    auto* strip = new QHBoxLayout(buttonsBackgroundView_);
    // Equal stretches on both sides keep the three buttons centred at any window width.
    strip->addStretch(1);
    strip->addWidget(interfaceButton_);
    strip->addWidget(keyboardButton_);
    strip->addWidget(mouseButton_);
    strip->addStretch(1);

    webView_ = new QTextBrowser(window.get());
    webView_->setObjectName(QStringLiteral("webView"));
    // Web links in a page are not handed over to the desktop's browser.
    webView_->setOpenExternalLinks(false);

    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buttonsBackgroundView_);
    layout->addWidget(webView_, 1);

    connect(interfaceButton_, &QPushButton::clicked, this, &QBHelpWindowController::interfacePressed);
    connect(keyboardButton_, &QPushButton::clicked, this, &QBHelpWindowController::keyboardPressed);
    connect(mouseButton_, &QPushButton::clicked, this, &QBHelpWindowController::mousePressed);
    // Ownership moves only once all the widgets are in place. The first page is then opened as if
    // its tab had been pressed, so button and page agree from the start.
    window_ = std::move(window);
    interfacePressed();
}

void QBHelpWindowController::showWindow() {
    // Read before window(), which creates the window and would make this false each time. Only a
    // new window is centred; later shows leave it where the user put it.
    const bool first = !window_;
    QWidget* shown = window();
    if (first) {
        centerWindowOnScreen(shown);
    }
    showAndActivateWindow(shown);
}

void QBHelpWindowController::allButtonsOff() {
    interfaceButton_->setState(false);
    keyboardButton_->setState(false);
    mouseButton_->setState(false);
}

// Needs the widgets that windowDidLoad makes. All buttons go off before the chosen one goes on, so
// a press on the tab that is already on leaves it on.
void QBHelpWindowController::showPage(ZMGlowButton* button, const char* page) {
    allButtonsOff();
    button->setState(true);
    webView_->setSource(pageURL(page), QTextDocument::HtmlResource);
    webView_->setAccessibleName(QString::fromLatin1(page));
}

void QBHelpWindowController::interfacePressed() {
    showPage(interfaceButton_, kInterfacePage);
}

void QBHelpWindowController::keyboardPressed() {
    showPage(keyboardButton_, kKeyboardPage);
}

void QBHelpWindowController::mousePressed() {
    showPage(mouseButton_, kMousePage);
}

}  // namespace quenbrook
