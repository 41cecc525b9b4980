#pragma once

#include <QObject>
#include <QUrl>

#include <memory>

class QLabel;
class QTextBrowser;
class QToolButton;
class QPushButton;
class QWidget;

namespace quenbrook {

// The About window: the program's icon (a link to the product's site), its version, the About text
// and a link to the maker's site. Made once and kept; main thread only.
class QBAboutWindowController : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kAboutResource = ":/about/About.html";
    // The query that tells the maker's site the visit came from here.
    static constexpr const char* kMakerQuery = "utm_source=quenbrook&utm_medium=app&utm_campaign=about";

    QBAboutWindowController();
    ~QBAboutWindowController() override;

    // The process-wide controller, made on first use.
    static QBAboutWindowController& shared();

    void showWindow();
    QWidget* window();

    static QUrl productSiteURL();
    static QUrl makerSiteURL();

    // The actions of the icon and of the maker's link.
    void iconClicked();
    void zellmoorClicked();

    QLabel* versionLabel() const { return versionLabel_; }
    QTextBrowser* aboutTextView() const { return aboutTextView_; }
    QToolButton* iconButton() const { return iconButton_; }
    QPushButton* makerButton() const { return makerButton_; }

  private:
    void windowDidLoad();

    std::unique_ptr<QWidget> window_;
    QLabel* versionLabel_ = nullptr;
    QTextBrowser* aboutTextView_ = nullptr;
    QToolButton* iconButton_ = nullptr;
    QPushButton* makerButton_ = nullptr;
};

}  // namespace quenbrook
