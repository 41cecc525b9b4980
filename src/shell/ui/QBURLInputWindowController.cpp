/*
 * Lets the user add a web address with a title, and fills in the title and icon from the page
 * where it can. showURLInputWithCompletion starts an entry; a change of the address then starts a
 * page read, whose title goes into the field and which is followed by an icon fetch. Results come
 * back through the main queue, where the alive flag and two counters, one for page reads and one
 * for entries, decide whether they still count. Adding passes the item to services_.addURLItem and
 * then calls the completion. Closing the window stops the reads.
 */
#include "shell/ui/QBURLInputWindowController.h"

#include "capture/QBFaviconFetcher.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/desktop/WindowHints.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/StringTable.h"
#include "platform/net/CurlURLLoader.h"
#include "platform/net/URLLoadingError.h"
#include "tracking/QBItemsManager.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace quenbrook {

namespace {

const QString kCategory = QString::fromLatin1(QBURLInputWindowController::kLogCategory);

}  // namespace

// Reads the page, then tries the icon candidates found for it through the same loader. The
// callback holds the loader, which keeps it alive between the two steps. The completion is moved
// onwards, so the callback can serve only one result.
void QBURLInputWindowController::fetchFavicon(const std::shared_ptr<platform::URLDataLoading>& loader,
                                              const QUrl& pageURL, FaviconCompletion completion) {
    loader->loadData(QBFaviconFetcher::pageRequest(pageURL, QBFaviconFetcher::kRequestTimeout),
                     [loader, pageURL, completion = std::move(completion)](
                         std::optional<QByteArray> data, std::optional<platform::URLResponse> response,
                         std::optional<platform::Error> error) mutable {
                         // A failed read does not end the search: the candidates are then worked
                         // out with no page text, from the page's address alone.
                         const std::optional<QString> html =
                             error ? std::nullopt : QBFaviconFetcher::decodePageText(data);
                         QBFaviconFetcher::fetchFirstImage(QBFaviconFetcher::faviconCandidates(html, pageURL),
                                                           loader, std::move(completion), pageURL,
                                                           response ? response->peerAddress : QHostAddress());
                     });
}

// Fills in each service the caller left empty, so the other methods call them unchecked. The
// loader has to come first because entryReads_ is built on it.
QBURLInputWindowController::QBURLInputWindowController(Services services) : services_(std::move(services)) {
    if (!services_.loader) {
        services_.loader = platform::CurlURLLoader::shared();
    }
    entryReads_ = std::make_shared<platform::URLLoadGroup>(services_.loader);
    if (!services_.fetchFavicon) {
        // Through the entry's reads, so that closing the window stops them too.
        services_.fetchFavicon = [this](const QUrl& page, FaviconCompletion completion) {
            fetchFavicon(entryReads(), page, std::move(completion));
        };
    }
    if (!services_.addURLItem) {
        // The manager is looked up at the time of the call, and with none present the call does
        // nothing.
        services_.addURLItem = [](const QString& url, const QString& title,
                                  const std::optional<QByteArray>& favicon) {
            if (QBItemsManager* manager = QBItemsManager::sharedItemsManager()) {
                manager->addURLItem(url, title, favicon);
            }
        };
    }
}

// The flag goes down before the reads are stopped. Blocks that already wait on the main queue hold
// a bare pointer to this object, and the flag is what tells them not to use it.
QBURLInputWindowController::~QBURLInputWindowController() {
    *alive_ = false;
    stopReads();
}

QWidget* QBURLInputWindowController::window() {
    if (!window_) {
        windowDidLoad();
    }
    return window_.get();
}

namespace {

// The close button closes the window and stops its reads, and nothing else; Escape cancels.
class URLInputWindowWidget : public QWidget {
  public:
    std::function<void()> escape;
    std::function<void()> closed;

  protected:
    // The base class decides first, and reads stop only if the close was accepted. The
    // controller's own close() comes through here too, so stopReads can run twice in a row.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted() && closed) {
            closed();
        }
    }

    // Gets the keys that the focused field leaves unhandled; all but Escape go on to the base
    // class.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && escape) {
            escape();
            return;
        }
        QWidget::keyPressEvent(event);
    }
};

}  // namespace

// Builds the widgets and connects them, but shows nothing. The window owns the widgets, so the
// plain pointers kept here are good for as long as window_ is.
void QBURLInputWindowController::windowDidLoad() {
    auto window = std::make_unique<URLInputWindowWidget>();
    window->setWindowTitle(platform::StringTable::text("Add URL"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->escape = [this] { cancelButtonClicked(); };
    window->closed = [this] { stopReads(); };

    urlTextField_ = new QLineEdit(window.get());
    urlTextField_->setObjectName(QStringLiteral("urlTextField"));
    urlTextField_->setPlaceholderText(QStringLiteral("https://"));
    urlTextField_->setMinimumWidth(360);
    titleTextField_ = new QLineEdit(window.get());
    titleTextField_->setObjectName(QStringLiteral("titleTextField"));
    progressIndicator_ = new QProgressBar(window.get());
    progressIndicator_->setObjectName(QStringLiteral("progressIndicator"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator, as the length of a
    // read is not known.
    progressIndicator_->setRange(0, 0);
    progressIndicator_->setTextVisible(false);
    progressIndicator_->setFixedSize(60, 12);
    progressIndicator_->setVisible(false);
    statusTextField_ = new QLabel(window.get());
    statusTextField_->setObjectName(QStringLiteral("statusTextField"));
    cancelButton_ = new QPushButton(platform::StringTable::text("Cancel"), window.get());
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    addButton_ = new QPushButton(platform::StringTable::text("Add"), window.get());
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setDefault(true);
    addButton_->setAutoDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("URL:"), urlTextField_);
    form->addRow(QStringLiteral("Title:"), titleTextField_);
    auto* status = new QHBoxLayout;
    status->addWidget(progressIndicator_);
    status->addWidget(statusTextField_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addLayout(status, 1);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(addButton_);
    auto* layout = new QVBoxLayout(window.get());
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(urlTextField_, &QLineEdit::textChanged, this, [this] { urlTextFieldChanged(); });
    // The Add button follows the title too; a typed title never starts a page read by itself.
    connect(titleTextField_, &QLineEdit::textChanged, this, [this] { updateAddButton(); });
    // Return in either field acts as Add. The signal comes even while the Add button is disabled,
    // which is why addButtonClicked checks both fields itself.
    connect(urlTextField_, &QLineEdit::returnPressed, this, &QBURLInputWindowController::addButtonClicked);
    connect(titleTextField_, &QLineEdit::returnPressed, this, &QBURLInputWindowController::addButtonClicked);
    connect(addButton_, &QPushButton::clicked, this, &QBURLInputWindowController::addButtonClicked);
    connect(cancelButton_, &QPushButton::clicked, this, &QBURLInputWindowController::cancelButtonClicked);

    // Must come before updateUI, which returns at once while window_ is null. With both fields
    // empty that call disables Add and starts no read.
    window_ = std::move(window);
    updateUI();
    urlTextField_->setFocus();
}

bool QBURLInputWindowController::isValidURL(const QString& text) {
    if (text.isEmpty()) {
        return false;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return false;
    }
    // The parsed scheme is lower-cased; the typed one must already be exact.
    const QString typedScheme = text.left(text.indexOf(QLatin1Char(':')));
    return typedScheme == QLatin1String("http") || typedScheme == QLatin1String("https");
}

// Takes the first title element that holds plain text. For instance, <TITLE lang="en"> Home &amp;
// Garden </TITLE> gives "Home & Garden". Without page text or a match the result is empty.
std::optional<QString> QBURLInputWindowController::extractTitleFromHTML(const std::optional<QString>& html) {
    if (!html) {
        return std::nullopt;
    }
    // The text part needs at least one character and stops at any "<", so an empty title or one
    // with tags inside does not match. It may run over several lines.
    static const QRegularExpression titlePattern(QStringLiteral("<title[^>]*>([^<]+)</title>"),
                                                 QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = titlePattern.match(*html);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // Only the five entities below are decoded; others, such as "&nbsp;", stay as they are
    // written.
    QString title = match.captured(1).trimmed();
    // One replacement after another, so "&amp;lt;" ends as "<".
    title.replace(QLatin1String("&amp;"), QLatin1String("&"));
    title.replace(QLatin1String("&lt;"), QLatin1String("<"));
    title.replace(QLatin1String("&gt;"), QLatin1String(">"));
    title.replace(QLatin1String("&quot;"), QLatin1String("\""));
    title.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // A title of nothing but white space matches the pattern and becomes empty by trimming, so it
    // counts as none.
    if (title.isEmpty()) {
        return std::nullopt;
    }
    return title;
}

// Starts a fresh entry in the one window that is kept. The window is made first because the fields
// are needed below, and a completion left from an earlier entry is replaced without being called.
void QBURLInputWindowController::showURLInputWithCompletion(Completion completion) {
    window();
    completion_ = std::move(completion);
    // A read still running belongs to the last entry: it stops, and its title must not land in this one.
    stopReads();
    entryReads_ = std::make_shared<platform::URLLoadGroup>(services_.loader);
    // An icon result that is already on its way to the main queue cannot be stopped any more; the
    // new number makes it drop out there.
    ++entryGeneration_;
    // Clearing the field sends textChanged and so runs urlTextFieldChanged. It finds an empty
    // address and starts no read.
    urlTextField_->clear();
    titleTextField_->clear();
    titleFromPage_.clear();
    titleFromPageURL_.clear();
    statusTextField_->clear();
    faviconData_.reset();
    faviconURL_.clear();
    updateUI();
    showWindow();
}

// Centres the window at every show, unlike a window that keeps its last place. The frame counts
// the title bar too: a 400 by 200 frame on a free area of 1920 by 1040 at the origin gets its top
// left corner at (760, 420).
void QBURLInputWindowController::showWindow() {
    QWidget* shown = window();
    shown->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        QRect frame = shown->frameGeometry();
        frame.moveCenter(area.center());
        shown->move(frame.topLeft());
    }
    shown->show();
    platform::WindowHints::setFloating(quint32(shown->winId()), true);
    shown->raise();
    shown->activateWindow();
    urlTextField_->setFocus();
}

bool QBURLInputWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

// Gives the size with the window's frame, or nothing before the window is made; asking does not
// create it.
std::optional<QSizeF> QBURLInputWindowController::windowFrameSize() const {
    if (!window_) {
        return std::nullopt;
    }
    return QSizeF(window_->frameGeometry().size());
}

// Creates the window if need be. A later showWindow centres it again, so a move has to follow the
// show to last.
void QBURLInputWindowController::moveWindowTo(const QPointF& topLeft) {
    window()->move(topLeft.toPoint());
}

// Ends the reads even if the window was never made. The completion is not called from here.
void QBURLInputWindowController::close() {
    stopReads();
    if (window_) {
        window_->close();
    }
}

void QBURLInputWindowController::cancelPageRead() {
    // The counter goes up even when no read is running, and before the cancel, so an earlier
    // result is out of date however it arrives. A read begun at 4 finds 5 here and is dropped.
    ++fetchGeneration_;
    if (pageRead_) {
        pageRead_->cancel();
        pageRead_.reset();
    }
}

// The page read is cancelled by itself; ending the group then takes in the icon reads, which by
// default go through it as well.
void QBURLInputWindowController::stopReads() {
    cancelPageRead();
    if (entryReads_) {
        entryReads_->end();
    }
}

// Reads have to ask here and not use entryReads_ directly, since that may be a group which
// stopReads has ended.
std::shared_ptr<platform::URLLoadGroup> QBURLInputWindowController::entryReads() {
    // A window shown again without a new entry reads afresh.
    if (entryReads_->hasEnded()) {
        entryReads_ = std::make_shared<platform::URLLoadGroup>(services_.loader);
    }
    return entryReads_;
}

void QBURLInputWindowController::urlTextFieldChanged() {
    // Whatever the field holds now, the read for what it held before has no use.
    cancelPageRead();
    const QString text = urlTextField_->text();
    if (!titleFromPage_.isEmpty() && titleTextField_->text() == titleFromPage_ && text != titleFromPageURL_) {
        titleFromPage_.clear();
        titleFromPageURL_.clear();
        titleTextField_->clear();
    }
    updateUI();
}

// A read starts only for a valid address with an empty title, so text the user has typed as a
// title holds reads back.
void QBURLInputWindowController::updateUI() {
    if (!window_) {
        return;
    }
    const QString text = urlTextField_->text();
    const bool valid = isValidURL(text);
    updateAddButton();
    if (valid && titleTextField_->text().isEmpty()) {
        extractMetadataFromURL(text);
    }
}

// Uses the same test as addButtonClicked; the two must stay in step, or an enabled button could do
// nothing.
void QBURLInputWindowController::updateAddButton() {
    addButton_->setEnabled(isValidURL(urlTextField_->text()) && !titleTextField_->text().isEmpty());
}

void QBURLInputWindowController::setFetching(bool fetching) {
    fetching_ = fetching;
    progressIndicator_->setVisible(fetching);
}

void QBURLInputWindowController::extractMetadataFromURL(const QString& text) {
    cancelPageRead();
    // Taken after cancelPageRead has raised the counter, so this read carries the current number
    // and all earlier ones carry a lower one.
    const quint64 generation = fetchGeneration_;
    const QUrl url(text);
    if (!url.isValid()) {
        return;
    }
    setFetching(true);
    statusTextField_->setText(platform::StringTable::text("Fetching page title..."));

    std::weak_ptr<bool> alive = alive_;
    pageRead_ = entryReads()->startLoad(
        QBFaviconFetcher::pageRequest(url, kPageTimeout),
        [this, alive, generation, text, url](std::optional<QByteArray> data,
                                             std::optional<platform::URLResponse>,
                                             std::optional<platform::Error> error) {
            // The fields and members are touched only on the main queue, so the loader's callback
            // does no more than pass its results on.
            platform::DispatchQueue::main().async([this, alive, generation, text, url, data = std::move(data),
                                                   error = std::move(error)] {
                // This check comes before any use of a member, because the controller may have
                // gone while the block was waiting.
                const auto live = alive.lock();
                if (!live || !*live) {
                    return;
                }
                setFetching(false);
                statusTextField_->clear();
                if (generation != fetchGeneration_) {
                    return;
                }
                // The read is over, so a later cancelPageRead has nothing left to cancel.
                pageRead_.reset();
                // A read stopped on purpose is no failure.
                if (error && platform::isURLLoadingError(*error, platform::URLLoadingErrorCode::Cancelled)) {
                    return;
                }
                if (error) {
                    QBDiagnosticLog::warning(kCategory,
                                             QStringLiteral("Failed to fetch metadata for URL %1: %2")
                                                 .arg(url.toString(), error->message));
                    return;
                }
                const std::optional<QString> html = QBFaviconFetcher::decodePageText(data);
                if (const std::optional<QString> title = extractTitleFromHTML(html)) {
                    extractedTitle_ = title;
                    // The title is noted together with the address it came from, so that
                    // urlTextFieldChanged can tell it from one the user typed.
                    titleFromPage_ = *title;
                    titleFromPageURL_ = text;
                    titleTextField_->setText(*title);
                }
                // Runs for a page without a title too, as its icon is still of use once the user
                // types one.
                extractAndFetchFaviconFromHTML(html, url);
                updateAddButton();
            });
        });
}

void QBURLInputWindowController::extractAndFetchFaviconFromHTML(const std::optional<QString>&,
                                                                const QUrl& baseURL) {
    std::weak_ptr<bool> alive = alive_;
    // The entry's number is checked here and not the page read's, so an icon is kept when the
    // address changes within the same entry. Its address is stored beside it, and addButtonClicked
    // compares the two.
    const quint64 entry = entryGeneration_;
    services_.fetchFavicon(baseURL, [this, alive, entry, baseURL](std::optional<QByteArray> data) {
        platform::DispatchQueue::main().async([this, alive, entry, baseURL, data = std::move(data)] {
            const auto live = alive.lock();
            if (!live || !*live || entry != entryGeneration_) {
                return;
            }
            // A fetch that found nothing also replaces an earlier icon, so faviconData_ and
            // faviconURL_ belong to the same fetch.
            faviconData_ = data;
            faviconURL_ = baseURL.toString();
            if (data) {
                QBDiagnosticLog::debug(
                    kCategory,
                    QStringLiteral("Successfully fetched favicon for URL: %1").arg(baseURL.toString()));
            }
        });
    });
}

void QBURLInputWindowController::addButtonClicked() {
    if (!window_) {
        return;
    }
    const QString url = urlTextField_->text();
    const QString title = titleTextField_->text();
    if (!isValidURL(url) || title.isEmpty()) {
        return;
    }
    // An icon read for another address than the one being added would mark this page with a stranger's
    // icon; without one the start-up back-fill fetches the right one.
    std::optional<QByteArray> favicon;
    if (faviconData_ && QUrl(url).toString() == faviconURL_) {
        favicon = faviconData_;
    }
    services_.addURLItem(url, title, favicon);
    // A copy is called, so a callback that sets a new completion does not destroy the function
    // while it is running. The item has already been handed over by then.
    Completion completion = completion_;
    if (completion) {
        completion(url, title);
    }
    close();
}

// Two empty values tell the caller that the entry was cancelled. The window's close button does
// not come this way and leaves the completion uncalled.
void QBURLInputWindowController::cancelButtonClicked() {
    Completion completion = completion_;
    if (completion) {
        completion(std::nullopt, std::nullopt);
    }
    close();
}

}  // namespace quenbrook
