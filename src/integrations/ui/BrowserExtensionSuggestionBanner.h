#pragma once

#include "integrations/SupportedBrowser.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace quenbrook {

class BrowserExtensionSuggestionManager;

// The one-line offer of the suggested browser's extension. Hidden (it takes no room) while nothing
// is suggested; its buttons never take the keyboard focus.
class BrowserExtensionSuggestionBanner : public QWidget {
    Q_OBJECT
  public:
    static constexpr QLatin1StringView kCloseAccessibleName{"Dismiss browser extension suggestion"};
    static constexpr QStringView kCloseToolTip{u"Don\u2019t show this again"};

    // The shared manager unless given.
    explicit BrowserExtensionSuggestionBanner(BrowserExtensionSuggestionManager* manager = nullptr,
                                              QWidget* parent = nullptr);

    static QString titleFor(SupportedBrowser::Browser browser);
    static QString callToActionFor(SupportedBrowser::Browser browser);
    static void install(SupportedBrowser::Browser browser);

    std::optional<SupportedBrowser::Browser> shownBrowser() const { return shown_; }
    QPushButton* mainButton() const { return mainButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QString titleText() const;
    QString callToActionText() const;
    // Whether the browser's icon is drawn, and which.
    bool showsIcon() const;
    QIcon shownIcon() const { return shownIcon_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void followSuggestion();

    QPointer<BrowserExtensionSuggestionManager> manager_;
    std::optional<SupportedBrowser::Browser> shown_;
    QPushButton* mainButton_;
    QLabel* title_;
    QLabel* icon_;
    QLabel* callToAction_;
    QToolButton* closeButton_;
    QIcon shownIcon_;
};

}  // namespace quenbrook
