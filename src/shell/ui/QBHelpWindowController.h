#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

class QTextBrowser;
class QWidget;

namespace quenbrook {

class ZMBlockDrawView;
class ZMGlowButton;

// The Help window: three glowing tab buttons on a dark gradient strip, and the tab's help page below.
// Main thread only.
class QBHelpWindowController : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kInterfacePage = "Quenbrook Help";
    static constexpr const char* kKeyboardPage = "Using Quenbrook with the keyboard";
    static constexpr const char* kMousePage = "Tips on using Quenbrook with the mouse";

    QBHelpWindowController();
    ~QBHelpWindowController() override;

    void showWindow();
    QWidget* window();

    // The tab buttons' actions: only the pressed tab's button is on, and its page shows.
    void interfacePressed();
    void keyboardPressed();
    void mousePressed();

    // The page resource of a name ("qrc:/help/<name>.html").
    static QUrl pageURL(const char* name);

    QTextBrowser* webView() const { return webView_; }
    ZMGlowButton* interfaceButton() const { return interfaceButton_; }
    ZMGlowButton* keyboardButton() const { return keyboardButton_; }
    ZMGlowButton* mouseButton() const { return mouseButton_; }
    ZMBlockDrawView* buttonsBackgroundView() const { return buttonsBackgroundView_; }

  private:
    void windowDidLoad();
    void allButtonsOff();
    void showPage(ZMGlowButton* button, const char* page);

    std::unique_ptr<QWidget> window_;
    QTextBrowser* webView_ = nullptr;
    ZMGlowButton* interfaceButton_ = nullptr;
    ZMGlowButton* keyboardButton_ = nullptr;
    ZMGlowButton* mouseButton_ = nullptr;
    ZMBlockDrawView* buttonsBackgroundView_ = nullptr;
};

}  // namespace quenbrook
