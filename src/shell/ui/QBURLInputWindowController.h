#pragma once

#include "platform/net/URLDataLoading.h"
#include "platform/net/URLLoadGroup.h"
#include "window/SecondaryWindowPresenter.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace quenbrook {

// The Add URL window: the user types an http or https address, the window reads the page for its
// title and asks for the page's icon, and Add stores the page as a web item. One controller for the
// process; each request calls `showURLInputWithCompletion`. Main thread only.
//
// At most one page read runs: each edit of the address stops the running one, and so does the window's
// closing (which also stops the icon reads of the entry). A title the page read filled in belongs to
// the address it was read for: editing the address drops it and reads the new address's page, while
// a title the person typed or changed stays.
class QBURLInputWindowController : public QObject, public URLInputWindow {
    Q_OBJECT

  public:
    static constexpr const char* kLogCategory = "URLInput";
    // Seconds without data before the page read gives up.
    static constexpr double kPageTimeout = 10.0;

    using FaviconCompletion = std::function<void(std::optional<QByteArray> data)>;
    struct Services {
        // Reads the page; the shared loader when null.
        std::shared_ptr<platform::URLDataLoading> loader;
        // Fetches the page's icon (completion on any thread); when empty, the favicon fetcher with `loader`,
        // whose reads stop when the window closes.
        std::function<void(const QUrl& page, FaviconCompletion completion)> fetchFavicon;
        // Stores the page; the shared items manager when empty.
        std::function<void(const QString& url, const QString& title,
                           const std::optional<QByteArray>& favicon)>
            addURLItem;
    };

    explicit QBURLInputWindowController(Services services = {});
    ~QBURLInputWindowController() override;

    // URLInputWindow
    void showURLInputWithCompletion(Completion completion) override;
    void showWindow() override;
    bool isWindowVisible() const override;
    std::optional<QSizeF> windowFrameSize() const override;
    void moveWindowTo(const QPointF& topLeft) override;

    // Stops the running page read and the entry's icon reads, then closes the window.
    void close();

    // Exactly an "http" or "https" scheme as typed (the parsed form would lower-case it).
    static bool isValidURL(const QString& text);
    // The page's first title, trimmed, with five entities decoded one after another; none when absent
    // or empty.
    static std::optional<QString> extractTitleFromHTML(const std::optional<QString>& html);
    // The page's icon through `loader`, as the favicon fetcher finds it with its shared loader.
    static void fetchFavicon(const std::shared_ptr<platform::URLDataLoading>& loader, const QUrl& pageURL,
                             FaviconCompletion completion);

    // The window and its controls (built on first use).
    QWidget* window();
    QLineEdit* urlTextField() const { return urlTextField_; }
    QLineEdit* titleTextField() const { return titleTextField_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QLabel* statusTextField() const { return statusTextField_; }
    // The icon of the last completed icon fetch and the address it was fetched for.
    const std::optional<QByteArray>& faviconData() const { return faviconData_; }
    const QString& faviconURL() const { return faviconURL_; }
    const std::optional<QString>& extractedTitle() const { return extractedTitle_; }
    bool isFetching() const { return fetching_; }

    void updateUI();
    void addButtonClicked();
    void cancelButtonClicked();

  private:
    void windowDidLoad();
    void urlTextFieldChanged();
    void cancelPageRead();
    void stopReads();
    std::shared_ptr<platform::URLLoadGroup> entryReads();
    void extractMetadataFromURL(const QString& text);
    void extractAndFetchFaviconFromHTML(const std::optional<QString>& html, const QUrl& baseURL);
    void updateAddButton();
    void setFetching(bool fetching);

    Services services_;
    std::unique_ptr<QWidget> window_;
    QLineEdit* urlTextField_ = nullptr;
    QLineEdit* titleTextField_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QProgressBar* progressIndicator_ = nullptr;
    QLabel* statusTextField_ = nullptr;
    Completion completion_;
    // The reads of the current entry (page and, by default, icon); ended when the window closes.
    std::shared_ptr<platform::URLLoadGroup> entryReads_;
    std::shared_ptr<platform::URLLoadTask> pageRead_;
    // The title the last page read put into the title field, and the address it was read for.
    QString titleFromPage_;
    QString titleFromPageURL_;
    // Each page read and each entry counts up; a completion of an older count only stops the spinner.
    quint64 fetchGeneration_ = 0;
    quint64 entryGeneration_ = 0;
    bool fetching_ = false;
    std::optional<QByteArray> faviconData_;
    QString faviconURL_;
    std::optional<QString> extractedTitle_;
    // Lets completions that arrive after the controller is gone do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quenbrook
