/*
 * Draws a one-line offer for whichever browser extension the manager currently suggests, and hides
 * itself when there is none. The manager holds the decision: its suggestedBrowserChanged signal
 * leads to followSuggestion, which copies the suggestion into shown_ and derives the texts, the
 * icon and the visibility from it. Both buttons act on shown_ at the moment of the click. The main
 * one opens the extension's page, and the close one only tells the manager, so the banner changes
 * when the manager's signal comes back.
 */
#include "integrations/ui/BrowserExtensionSuggestionBanner.h"

#include "integrations/BrowserExtensionPages.h"
#include "integrations/BrowserExtensionSuggestionManager.h"
#include "kit/ui/PaletteTintedIcon.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/foundation/StringTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace quenbrook {

namespace {

constexpr int kBrowserIconSize = 14;

QFont captionFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

}  // namespace

BrowserExtensionSuggestionBanner::BrowserExtensionSuggestionBanner(BrowserExtensionSuggestionManager* manager,
                                                                   QWidget* parent)
    : QWidget(parent), manager_(manager ? manager : &BrowserExtensionSuggestionManager::shared()) {
    setObjectName(QStringLiteral("BrowserExtensionSuggestionBanner"));
    // Set on the banner itself, so its child labels inherit the reduced size without being given a
    // font each.
    setFont(captionFont(this));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);

    mainButton_ = new QPushButton(this);
    mainButton_->setObjectName(QStringLiteral("install"));
    mainButton_->setFlat(true);
    mainButton_->setFocusPolicy(Qt::NoFocus);
    mainButton_->setCursor(Qt::PointingHandCursor);
    mainButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mainButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    auto* label = new QHBoxLayout(mainButton_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(6);
    // This stretch and the one after the labels share the spare width, which keeps the three
    // labels centred as a group.
    label->addStretch(1);
    title_ = new QLabel(mainButton_);
    icon_ = new QLabel(mainButton_);
    icon_->setFixedSize(kBrowserIconSize, kBrowserIconSize);
    icon_->setAccessibleName(QString());
    callToAction_ = new QLabel(mainButton_);
    // The button's style sheet reaches its labels, so the accent colour goes through one too.
    callToAction_->setStyleSheet(
        QStringLiteral("color: %1;").arg(palette().color(QPalette::Highlight).name()));
    for (QLabel* part : {title_, icon_, callToAction_}) {
        // The whole row is the button: clicks go through the labels to it.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(part);
    }
    label->addStretch(1);
    row->addWidget(mainButton_, 1);
    connect(mainButton_, &QPushButton::clicked, this, [this] {
        if (shown_) {
            install(*shown_);
        }
    });

    closeButton_ = new QToolButton(this);
    closeButton_->setObjectName(QStringLiteral("dismiss"));
    closeButton_->setAutoRaise(true);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setToolTip(kCloseToolTip.toString());
    closeButton_->setAccessibleName(QString(kCloseAccessibleName));
    // Secondary, and in the colours of the moment: a light/dark switch redraws it.
    closeButton_->setIcon(
        paletteTintedIcon(QBFilterIconRenderer::symbolImageWithName(QStringLiteral("xmark"), QString()),
                          closeButton_, QPalette::PlaceholderText, QPalette::WindowText));
    closeButton_->setIconSize(QSize(10, 10));
    row->addWidget(closeButton_);
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        // manager_ is a QPointer and turns null if the manager is destroyed first, so the click
        // then does nothing.
        if (shown_ && manager_) {
            manager_->dismiss(*shown_);
        }
    });

    if (manager_) {
        connect(manager_.data(), &BrowserExtensionSuggestionManager::suggestedBrowserChanged, this,
                &BrowserExtensionSuggestionBanner::followSuggestion);
    }
    // The signal reports only later changes, so the suggestion that already stands is read here.
    followSuggestion();
}

QString BrowserExtensionSuggestionBanner::titleFor(SupportedBrowser::Browser browser) {
    // Chrome gets a general wording; for other browsers the raw value replaces %@ in the sentence.
    if (browser == SupportedBrowser::Browser::chrome) {
        return platform::StringTable::text(QStringLiteral("Save pages from your browser to Quenbrook"));
    }
    return platform::StringTable::formatted(QStringLiteral("Save pages from %@ to Quenbrook"),
                                            {SupportedBrowser::rawValue(browser)});
}

QString BrowserExtensionSuggestionBanner::callToActionFor(SupportedBrowser::Browser browser) {
    if (browser == SupportedBrowser::Browser::safari) {
        return platform::StringTable::text(QStringLiteral("Enable Safari Extension"));
    }
    return platform::StringTable::formatted(QStringLiteral("Get the %@ Extension"),
                                            {SupportedBrowser::rawValue(browser)});
}

void BrowserExtensionSuggestionBanner::install(SupportedBrowser::Browser browser) {
    BrowserExtensionPages::openBrowserExtensionPage(QStringLiteral("ExtensionSuggestion/") +
                                                        SupportedBrowser::rawValue(browser) +
                                                        QStringLiteral("/Install"),
                                                    browser);
}

QString BrowserExtensionSuggestionBanner::titleText() const {
    return title_->text();
}

QString BrowserExtensionSuggestionBanner::callToActionText() const {
    return callToAction_->text();
}

// Asks for the explicit hidden flag, not isVisible(), so the answer is right even while the banner
// or its window is not on screen.
bool BrowserExtensionSuggestionBanner::showsIcon() const {
    return !icon_->isHidden();
}

void BrowserExtensionSuggestionBanner::followSuggestion() {
    shown_ = manager_ ? manager_->suggestedBrowser() : std::nullopt;
    // The early return leaves the old texts and shownIcon_ in place, so from then on
    // shownBrowser() tells whether they still apply.
    if (!shown_) {
        setVisible(false);
        return;
    }
    title_->setText(titleFor(*shown_));
    callToAction_->setText(callToActionFor(*shown_));
    const QIcon icon = SupportedBrowser::appIcon(*shown_);
    shownIcon_ = icon;
    // A hidden label takes no room in the layout, so without an icon the title and the call to
    // action move together.
    if (icon.isNull()) {
        icon_->clear();
        icon_->setVisible(false);
    } else {
        // The device pixel ratio keeps the icon sharp: 14 points at a ratio of 2 ask for 28
        // pixels.
        icon_->setPixmap(icon.pixmap(QSize(kBrowserIconSize, kBrowserIconSize), devicePixelRatioF()));
        icon_->setVisible(true);
    }
    mainButton_->setAccessibleName(title_->text() + QLatin1Char(' ') + callToAction_->text());
    setVisible(true);
    QWidget::update();
}

void BrowserExtensionSuggestionBanner::paintEvent(QPaintEvent*) {
    // A light translucent band in place of the blurred material.
    QPainter painter(this);
    QColor band = palette().color(QPalette::Window);
    // Lightness runs from 0 to 255. A light window colour is divided by 1.04 in brightness and a
    // dark one multiplied by 1.25, so 208 becomes 200 and 40 becomes 50, and the band stands out
    // slightly either way.
    band = band.lightness() > 128 ? band.darker(104) : band.lighter(125);
    painter.fillRect(rect(), band);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    // One pixel along the top edge, drawn after the band because the fill would cover it.
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

}  // namespace quenbrook
