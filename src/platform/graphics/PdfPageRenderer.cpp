#include "platform/graphics/PdfPageRenderer.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/HeapSettings.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QPdfDocument>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quenbrook::platform {

namespace {

Q_LOGGING_CATEGORY(pdfLog, "quenbrook.platform.graphics")

constexpr qint64 kPixelLimitBytes = qint64(64) * 1024 * 1024;

struct Request {
    QByteArray data;
    PdfPageRenderer::Completion completion;
    // Set when whoever asked stopped waiting: a request that has not begun is then not drawn.
    std::shared_ptr<std::atomic_bool> abandoned;
};

// Kept until exit: the thread may still draw while the process ends.
struct RenderThread {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable answered;  // a waited-for page came, or the quit began
    std::condition_variable idle;
    std::deque<Request> waiting;
    bool started = false;
    bool drawing = false;
    bool finished = false;
    std::function<void()> drawObserver;
};

RenderThread& renderThread() {
    static auto* const thread = new RenderThread;
    return *thread;
}

void runRenderThread() {
    setCurrentThreadName("com.zellmoor.quenbrook.pdf-pages");
    RenderThread& state = renderThread();
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.work.wait(lock, [&state] { return !state.waiting.empty(); });
        Request request = std::move(state.waiting.front());
        state.waiting.pop_front();
        const bool skip = request.abandoned && request.abandoned->load();
        state.drawing = !skip;
        const std::function<void()> observer = state.drawObserver;
        lock.unlock();
        QImage page;
        if (!skip) {
            if (observer) {
                observer();
            }
            page = PdfPageRenderer::drawFirstPageHere(request.data);
            // A page may take tens of megabytes while it is drawn: they go back to the system, not
            // kept in this thread's arena for the next page, which may never come.
            releaseFreeHeapPages();
        }
        request.data.clear();
        if (request.completion) {
            request.completion(page);
        }
        lock.lock();
        state.drawing = false;
        state.idle.notify_all();
    }
}

// What a stream's /Filter entry names: no deflate, deflate, a filter whose growth has no bound, or a
// reference to another object that the measure does not follow.
enum class Declared { none, deflate, unbounded, indirect };

bool isDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0' || c == '/' ||
           c == '[' || c == ']' || c == '<' || c == '>' || c == '(' || c == ')' || c == '%';
}

bool hasName(const QByteArray& text, const char* name) {
    const QByteArray needle = QByteArray("/") + name;
    for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + 1)) {
        const qsizetype end = at + needle.size();
        if (end >= text.size() || isDelimiter(text.at(end))) {
            return true;
        }
    }
    return false;
}

// The text with the #hh escapes of names undone: "/Fl#61teDecode" names the deflate filter too.
QByteArray withNamesUnescaped(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '#' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text.at(i + 1))) &&
            std::isxdigit(static_cast<unsigned char>(text.at(i + 2)))) {
            out.append(char(QByteArray::fromHex(text.mid(i + 1, 2)).at(0)));
            i += 2;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

// What the /Filter entry of the stream whose keyword is at `keyword` names, read from its object's
// "obj" on, and not before `earliest` (the end of the stream before it): each byte is read once.
Declared declaredFilter(const QByteArray& data, qsizetype earliest, qsizetype keyword) {
    constexpr qsizetype kLookBack = 8192;
    const qsizetype from = std::max<qsizetype>(earliest, keyword - kLookBack);
    QByteArray dictionary = withNamesUnescaped(data.mid(from, keyword - from));
    for (qsizetype at = dictionary.lastIndexOf("obj"); at >= 0; at = dictionary.lastIndexOf("obj", at - 1)) {
        if (at < 3 || dictionary.mid(at - 3, 3) != "end") {
            dictionary = dictionary.mid(at);
            break;
        }
        if (at == 0) {
            break;
        }
    }
    const qsizetype filter = dictionary.indexOf("/Filter");
    if (filter < 0) {
        return Declared::none;
    }
    qsizetype value = filter + 7;
    while (value < dictionary.size() && (dictionary.at(value) == ' ' || dictionary.at(value) == '\r' ||
                                         dictionary.at(value) == '\n' || dictionary.at(value) == '\t')) {
        ++value;
    }
    if (value >= dictionary.size() || (dictionary.at(value) != '/' && dictionary.at(value) != '[')) {
        return Declared::indirect;
    }
    const QByteArray rest = dictionary.mid(value);
    const qsizetype close = dictionary.at(value) == '[' ? rest.indexOf(']') : -1;
    const QByteArray names = close > 0
                                 ? rest.left(close)
                                 : rest.left(rest.indexOf('/', 1) > 0 ? rest.indexOf('/', 1) : rest.size());
    if (hasName(names, "LZWDecode") || hasName(names, "LZW")) {
        return Declared::unbounded;
    }
    if (hasName(names, "FlateDecode") || hasName(names, "Fl")) {
        return Declared::deflate;
    }
    return Declared::none;
}

// Inflates the zlib data at `start`, adding what it gives to `total` (stopping past `limit`). Answers
// how many input bytes it took, or nothing when the data is no zlib stream at all.
std::optional<qsizetype> inflateCounting(const QByteArray& data, qsizetype start, qint64 limit,
                                         qint64& total) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + start));
    stream.avail_in = static_cast<uInt>(data.size() - start);
    static thread_local std::unique_ptr<Bytef[]> sink(new Bytef[1 << 16]);
    int status = Z_OK;
    while (status == Z_OK && total + qint64(stream.total_out) <= limit) {
        stream.next_out = sink.get();
        stream.avail_out = 1 << 16;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status == Z_BUF_ERROR) {
            break;  // the input ended
        }
    }
    const bool inflated = stream.total_out > 0 || status == Z_STREAM_END;
    total += qint64(stream.total_out);
    const qsizetype taken = qsizetype(stream.total_in);
    inflateEnd(&stream);
    return inflated ? std::optional<qsizetype>(taken) : std::nullopt;
}

// Queues the request unless the quit began or too many wait; false when it was not queued.
bool enqueue(Request&& request) {
    RenderThread& state = renderThread();
    std::lock_guard lock(state.mutex);
    if (state.finished || int(state.waiting.size()) >= PdfPageRenderer::kMaximumWaiting) {
        return false;
    }
    state.waiting.push_back(std::move(request));
    if (!state.started) {
        state.started = true;
        std::thread(&runRenderThread).detach();
    }
    state.work.notify_one();
    return true;
}

}  // namespace

bool PdfPageRenderer::fitsInflationLimit(const QByteArray& data, qint64 limit) {
    // More streams than any document this program draws has: each costs an inflater to try.
    constexpr int kMaximumStreams = 100'000;
    qint64 total = 0;
    qsizetype from = 0;
    for (int streams = 0;; ++streams) {
        const qsizetype keyword = data.indexOf("stream", from);
        if (keyword < 0) {
            return true;
        }
        if (streams >= kMaximumStreams) {
            return false;
        }
        const qsizetype earliest = from;
        from = keyword + 6;
        if (keyword >= 3 && data.mid(keyword - 3, 3) == "end") {
            continue;
        }
        qsizetype start = from;
        if (start < data.size() && data.at(start) == '\r') {
            ++start;
        }
        if (start < data.size() && data.at(start) == '\n') {
            ++start;
        }
        const Declared declared = declaredFilter(data, earliest, keyword);
        if (declared == Declared::unbounded || declared == Declared::indirect) {
            return false;
        }
        // Any stream that inflates is counted, declared or not: what the dictionary says is not trusted.
        const std::optional<qsizetype> taken = inflateCounting(data, start, limit, total);
        if (total > limit) {
            return false;
        }
        if (!taken && declared == Declared::deflate) {
            return false;
        }
        if (taken) {
            from = std::max(from, start + *taken);
        }
    }
}

QImage PdfPageRenderer::drawFirstPageHere(const QByteArray& data) {
    if (!fitsInflationLimit(data)) {
        qCInfo(pdfLog) << "a PDF document inflates past" << kMaximumInflatedBytes << "bytes: not drawn";
        return {};
    }
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
        return {};
    }
    const QSizeF points = document.pagePointSize(0);
    const qreal longest = std::max(points.width(), points.height());
    if (!(longest > 0)) {
        return {};
    }
    const qreal scale = std::clamp<qreal>(longest, kMinimumSide, kMaximumSide) / longest;
    const QSize pixels(std::max(1, int(std::lround(points.width() * scale))),
                       std::max(1, int(std::lround(points.height() * scale))));
    if (qint64(pixels.width()) * pixels.height() * 4 > kPixelLimitBytes) {
        return {};
    }
    return document.render(0, pixels);
}

void PdfPageRenderer::render(QByteArray data, Completion completion) {
    // Kept here too: a request that is not queued is answered on this thread.
    Completion answer = completion;
    if (!enqueue(Request{std::move(data), std::move(completion), nullptr})) {
        qCInfo(pdfLog) << "a PDF page is refused: the quit began or too many wait to be drawn";
        if (answer) {
            answer({});
        }
    }
}

QImage PdfPageRenderer::renderWaiting(const QByteArray& data, std::chrono::milliseconds timeout) {
    if (DispatchQueue::isMainThread()) {
        return {};
    }
    struct Answer {
        bool given = false;
        QImage page;
    };
    auto answer = std::make_shared<Answer>();
    auto abandoned = std::make_shared<std::atomic_bool>(false);
    Completion completion = [answer](const QImage& page) {
        RenderThread& state = renderThread();
        std::lock_guard lock(state.mutex);
        answer->page = page;
        answer->given = true;
        state.answered.notify_all();
    };
    if (!enqueue(Request{data, std::move(completion), abandoned})) {
        return {};
    }
    RenderThread& state = renderThread();
    std::unique_lock lock(state.mutex);
    state.answered.wait_for(lock, timeout, [&] { return answer->given || state.finished; });
    if (!answer->given) {
        abandoned->store(true);
        return {};
    }
    return answer->page;
}

bool PdfPageRenderer::finish(int timeoutMs) {
    RenderThread& state = renderThread();
    std::deque<Request> dropped;
    std::unique_lock lock(state.mutex);
    state.finished = true;
    dropped.swap(state.waiting);
    state.answered.notify_all();
    lock.unlock();
    for (Request& request : dropped) {
        if (request.completion) {
            request.completion({});
        }
    }
    lock.lock();
    return state.idle.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                               [&state] { return !state.drawing; });
}

void PdfPageRenderer::setDrawObserver(std::function<void()> observer) {
    RenderThread& state = renderThread();
    std::lock_guard lock(state.mutex);
    state.drawObserver = std::move(observer);
}

int PdfPageRenderer::waitingCount() {
    RenderThread& state = renderThread();
    std::lock_guard lock(state.mutex);
    return int(state.waiting.size());
}

}  // namespace quenbrook::platform
