#pragma once

#include <QByteArray>
#include <QImage>

#include <chrono>
#include <functional>

namespace quenbrook::platform {

// Draws the first page of PDF documents, one document at a time, on a thread of its own that lives
// until the process ends. Qt PDF cannot stop a page it has begun to draw, and a file of a few hundred
// kilobytes can hold a page whose content inflates to hundreds of megabytes, seconds of work. So:
// a document whose streams inflate past kMaximumInflatedBytes (or cannot be measured) is refused before
// it is drawn; at most kMaximumWaiting documents wait, later ones are refused; nobody waits for the
// thread longer than they choose, the main thread never; and the quit waits for a page being drawn
// only a bounded time.
class PdfPageRenderer {
  public:
    using Completion = std::function<void(const QImage& page)>;

    // All the streams of a document together, inflated.
    static constexpr qint64 kMaximumInflatedBytes = 32 * 1024 * 1024;
    static constexpr int kMaximumWaiting = 4;
    // Pages are drawn with their longest side between these (pixels), enough for any icon.
    static constexpr int kMinimumSide = 256;
    static constexpr int kMaximumSide = 1024;

    // Queues the document. `completion` runs on the render thread with the page, or with a null image
    // when the document is refused; when it is refused before it is queued (too many wait, the program
    // is quitting) it runs at once on the calling thread.
    static void render(QByteArray data, Completion completion);

    // The page, waiting at most `timeout` for it; null when the document is refused or the page is later
    // than that (it is then not drawn if it has not begun). On the main thread it answers null at once:
    // the window never waits for a page.
    static QImage renderWaiting(const QByteArray& data, std::chrono::milliseconds timeout);

    // At quit: answers every waiting document with nothing, refuses new ones, and waits at most
    // `timeoutMs` for the page being drawn. False when it is still being drawn.
    static bool finish(int timeoutMs);

    // Whether all the streams of the document inflate to at most `limit` bytes. The measure stops at the
    // limit, so it costs at most that much inflation. A stream that claims to be deflated but does not
    // inflate (another filter first, an encrypted document), one in a filter whose growth cannot be
    // bounded (LZW) or more than 100,000 streams cannot be measured: false.
    static bool fitsInflationLimit(const QByteArray& data, qint64 limit = kMaximumInflatedBytes);

    // The work of one request on the calling thread: the measure, then the first page drawn. Only the
    // render thread, and tests and fuzzing, call it.
    static QImage drawFirstPageHere(const QByteArray& data);

    // Called on the render thread just before a page is drawn (tests see where and when); empty removes it.
    static void setDrawObserver(std::function<void()> observer);
    // How many documents wait to be drawn now (tests).
    static int waitingCount();
};

}  // namespace quenbrook::platform
