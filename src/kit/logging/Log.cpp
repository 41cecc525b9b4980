/*
 * Carries log lines from the calling threads to the sinks through one queue and one writer thread.
 * A call captures a record on its own thread and enqueues it under a sequence number; the writer
 * takes the queue in batches, runs the tasks in order and publishes the last number done, which
 * waitFor waits on. Changes to the sinks travel through the same queue, so they take effect
 * between lines in call order. The sinks are therefore listed twice: one list under the mutex for
 * isEnabled, one for the writer alone, which can call sinks without holding the lock.
 */
#include "kit/logging/Log.h"

#include "platform/dispatch/DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace quenbrook {

namespace {

struct SinkEntry {
    int id = 0;
    std::shared_ptr<LogSink> sink;
    LogLevel minimumLevel = LogLevel::Info;
};

struct AddSink {
    SinkEntry entry;
};
struct RemoveSink {
    int id = 0;  // 0 removes every sink
};
struct SetSinkLevel {
    int id = 0;
    LogLevel minimumLevel = LogLevel::Info;
};
struct Flush {};

using Task = std::variant<LogRecord, AddSink, RemoveSink, SetSinkLevel, Flush>;

}  // namespace

// Shared state of callers and writer. The mutex guards the queue, the counters, the flags and the
// announced sinks; callers wake the writer through wakeWriter, and the writer wakes waiting
// callers through progress.
struct Log::Impl {
    std::mutex mutex;
    std::condition_variable wakeWriter;
    std::condition_variable progress;
    std::deque<std::pair<uint64_t, Task>> tasks;
    // Sequence numbers of the newest task queued and the newest task completed. With enqueued at 7
    // and done at 5, tasks 6 and 7 are still to finish.
    uint64_t enqueued = 0;
    uint64_t done = 0;
    // Ids start at 1, which leaves 0 free to mean every sink in RemoveSink.
    int nextSinkId = 1;
    // What the sinks will be once every queued task ran; read by isEnabled.
    std::vector<SinkEntry> announced;
    // What the writer uses; touched by the writer thread only.
    std::vector<SinkEntry> active;
    std::unordered_map<const char*, std::string> shortNames;  // writer thread only
    std::thread writer;
    std::thread::id writerId;
    bool stopping = false;
    bool writerWaiting = false;
    int waiters = 0;
    // The lowest level any sink takes (4 = none); read without the lock on every call.
    std::atomic<int> lowestLevel{4};

    // Call with the mutex held, after each change to the announced sinks. Sinks at Info (1) and
    // Error (3) give 1; without sinks the result stays 4, above Error, so isEnabled refuses each
    // level.
    void updateLowestLevel() {
        int lowest = 4;
        for (const SinkEntry& e : announced) {
            lowest = std::min(lowest, static_cast<int>(e.minimumLevel));
        }
        lowestLevel = lowest;
    }

    uint64_t enqueue(Task task) {
        uint64_t seq = 0;
        bool wake = false;
        {
            // Number and position are given under the same lock, so the queue is sorted by number
            // and completing one task implies that those before it are complete.
            std::lock_guard lock(mutex);
            seq = ++enqueued;
            tasks.emplace_back(seq, std::move(task));
            // A writer that is not waiting looks at the queue again before it sleeps, so the
            // notification can be spared.
            wake = writerWaiting;
        }
        if (wake) {
            wakeWriter.notify_one();
        }
        return seq;
    }

    void waitFor(uint64_t seq) {
        // A sink that logs an error or flushes the log from within write would otherwise wait for
        // the very thread it runs on. Here the call returns at once and the task runs in a later
        // batch.
        if (std::this_thread::get_id() == writerId) {
            return;
        }
        std::unique_lock lock(mutex);
        ++waiters;
        progress.wait(lock, [&] { return done >= seq; });
        --waiters;
    }

    void run(Task& task) {
        if (auto* record = std::get_if<LogRecord>(&task)) {
            // Shortening is left to the writer, which does it once per signature and then reuses
            // the cached name.
            if (record->prettyFunction) {
                // Signatures are string literals, so their address identifies them.
                auto [it, inserted] = shortNames.try_emplace(record->prettyFunction);
                if (inserted) {
                    it->second = shortFunctionName(record->prettyFunction);
                }
                record->function = it->second;
                record->prettyFunction = nullptr;
            }
            for (const SinkEntry& entry : active) {
                // Tested again for each sink, since isEnabled only tells whether the least
                // demanding sink would take the line.
                if (record->level >= entry.minimumLevel) {
                    entry.sink->write(*record);
                }
            }
            // Flushed before the task counts as done, so the caller waiting in submit returns
            // after the line has left the sinks' buffers.
            if (record->level == LogLevel::Error) {
                for (const SinkEntry& entry : active) {
                    entry.sink->flush();
                }
            }
        } else if (auto* add = std::get_if<AddSink>(&task)) {
            active.push_back(add->entry);
        } else if (auto* remove = std::get_if<RemoveSink>(&task)) {
            auto it = std::remove_if(active.begin(), active.end(), [&](const SinkEntry& e) {
                return remove->id == 0 || e.id == remove->id;
            });
            for (auto gone = it; gone != active.end(); ++gone) {
                gone->sink->flush();
            }
            active.erase(it, active.end());
        } else if (auto* level = std::get_if<SetSinkLevel>(&task)) {
            for (SinkEntry& entry : active) {
                if (entry.id == level->id) {
                    entry.minimumLevel = level->minimumLevel;
                }
            }
        } else {
            for (const SinkEntry& entry : active) {
                entry.sink->flush();
            }
        }
    }

    void loop() {
        platform::setCurrentThreadName("com.zellmoor.quenbrook.log");
        std::deque<std::pair<uint64_t, Task>> batch;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                writerWaiting = true;
                wakeWriter.wait(lock, [&] { return stopping || !tasks.empty(); });
                writerWaiting = false;
                // An empty queue here means the log is stopping. Tasks still queued at that moment
                // are run first, and the thread ends on a later round.
                if (tasks.empty()) {
                    return;
                }
                // Take everything queued so far at once: callers and the writer meet on the lock
                // once per batch rather than once per line.
                batch.swap(tasks);
            }
            for (auto& item : batch) {
                run(item.second);
            }
            bool wake = false;
            bool idle = false;
            {
                std::lock_guard lock(mutex);
                // Published after the whole batch ran. A caller that arrives in waitFor later sees
                // the new value under the lock and does not sleep, so notifying just the waiters
                // counted here loses none.
                done = batch.back().first;
                wake = waiters > 0;
                idle = tasks.empty();
            }
            // Must be empty before the next swap, or the finished tasks would go back into the
            // queue and run again. Clearing outside the lock also keeps callers from waiting while
            // the records are freed.
            batch.clear();
            // Once nothing more is waiting, what was written reaches the files: a reader of the log
            // (or a crash) never misses lines that sit in a buffer while the program is idle.
            if (idle) {
                for (const SinkEntry& entry : active) {
                    entry.sink->flush();
                }
            }
            if (wake) {
                progress.notify_all();
            }
        }
    }
};

Log& Log::shared() {
    // Never destroyed: lines logged from other objects' destructors at exit must still find it.
    static Log* log = [] {
        auto* created = new Log();
        // The writer thread does not outlive the process, so lines still queued at exit are
        // written out here.
        std::atexit([] { Log::shared().flush(); });
        return created;
    }();
    return *log;
}

Log::Log() : impl_(std::make_unique<Impl>()) {
    impl_->writer = std::thread([this] { impl_->loop(); });
    // No sink exists before the constructor returns, so the writer cannot reach waitFor while this
    // id is still unset.
    impl_->writerId = impl_->writer.get_id();
}

// Tells the writer to stop and joins it, which returns after the queue has been drained.
Log::~Log() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wakeWriter.notify_one();
    if (impl_->writer.joinable()) {
        impl_->writer.join();
    }
}

int Log::addSink(std::shared_ptr<LogSink> sink, LogLevel minimumLevel) {
    SinkEntry entry;
    {
        std::lock_guard lock(impl_->mutex);
        entry = SinkEntry{impl_->nextSinkId++, std::move(sink), minimumLevel};
        // Announced at once, so isEnabled lets lines for this sink through as soon as addSink
        // returns, even if the writer has not yet handled the task.
        impl_->announced.push_back(entry);
        impl_->updateLowestLevel();
    }
    impl_->enqueue(AddSink{entry});
    return entry.id;
}

void Log::removeSink(int id) {
    {
        std::lock_guard lock(impl_->mutex);
        auto& sinks = impl_->announced;
        sinks.erase(
            std::remove_if(sinks.begin(), sinks.end(), [id](const SinkEntry& e) { return e.id == id; }),
            sinks.end());
        impl_->updateLowestLevel();
    }
    impl_->waitFor(impl_->enqueue(RemoveSink{id}));
}

void Log::setSinkLevel(int id, LogLevel minimumLevel) {
    {
        std::lock_guard lock(impl_->mutex);
        for (SinkEntry& entry : impl_->announced) {
            if (entry.id == id) {
                entry.minimumLevel = minimumLevel;
            }
        }
        impl_->updateLowestLevel();
    }
    impl_->enqueue(SetSinkLevel{id, minimumLevel});
}

void Log::removeAllSinks() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->announced.clear();
        impl_->updateLowestLevel();
    }
    impl_->waitFor(impl_->enqueue(RemoveSink{0}));
}

bool Log::isEnabled(LogLevel level) const {
    // A relaxed load suffices, as the value is a filter that guards no other data; the writer
    // checks the levels again.
    return static_cast<int>(level) >= impl_->lowestLevel.load(std::memory_order_relaxed);
}

void Log::log(LogLevel level, const char* function, const QString& message) {
    LogRecord record = captureRecord(level, message);
    record.prettyFunction = function;
    submit(std::move(record));
}

void Log::logWithFunctionName(LogLevel level, std::string function, const QString& message) {
    LogRecord record = captureRecord(level, message);
    record.function = std::move(function);
    submit(std::move(record));
}

QString Log::oneLine(const QString& message) {
    const auto needsEscape = [](char16_t c) {
        // Covers the control characters except tab, the Unicode line and paragraph separators, and
        // the embedding, override and isolate marks for text direction.
        return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
               (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
    };
    if (std::none_of(message.cbegin(), message.cend(), [&](QChar c) { return needsEscape(c.unicode()); })) {
        return message;
    }
    QString escaped;
    escaped.reserve(message.size() + 8);
    for (const QChar c : message) {
        const char16_t code = c.unicode();
        if (!needsEscape(code)) {
            escaped += c;
        } else if (code == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (code == u'\r') {
            escaped += QStringLiteral("\\r");
        } else {
            escaped += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

void Log::logOwnText(LogLevel level, std::string function, const QString& text) {
    LogRecord record = captureRecord(level, text, false);
    record.function = std::move(function);
    submit(std::move(record));
}

// Must run on the thread that logs, because the queue label, thread name and id are those of the
// current thread, and the time is that of the call and not of the writing.
LogRecord Log::captureRecord(LogLevel level, const QString& message, bool escape) {
    LogRecord record;
    record.level = level;
    record.time = std::chrono::system_clock::now();
    record.queueLabel = platform::DispatchQueue::currentLabel();
    record.threadName = platform::currentThreadName();
    record.threadId = platform::currentThreadId();
    // A logged name or path that holds a line break or a direction override cannot forge or hide lines.
    record.message = escape ? oneLine(message) : message;
    return record;
}

void Log::submit(LogRecord record) {
    // Read before the record is moved into the queue.
    const bool isError = record.level == LogLevel::Error;
    const uint64_t seq = impl_->enqueue(std::move(record));
    if (isError) {
        impl_->waitFor(seq);
    }
}

void Log::flush() {
    // The task lines up behind what is already queued, so its completion means those lines were
    // written first.
    impl_->waitFor(impl_->enqueue(Flush{}));
}

// Works on the text of the signature alone: "void quenbrook::Foo::bar(int) const" is cut to "void
// quenbrook::Foo::bar", loses its return type and then its namespace, and ends as "Foo::bar". A
// null signature gives an empty name.
std::string Log::shortFunctionName(const char* prettyFunction) {
    if (!prettyFunction) {
        return {};
    }
    std::string text(prettyFunction);
    // Cut the parameter list: the first "(" at template depth 0 that is not part of "operator()".
    size_t paren = std::string::npos;
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            depth = std::max(0, depth - 1);
        } else if (c == '(' && depth == 0) {
            // In "Foo::operator()(int)" the first parenthesis belongs to the name and is skipped;
            // the second one starts the parameters.
            if (i >= 8 && text.compare(i - 8, 8, "operator") == 0) {
                continue;
            }
            paren = i;
            break;
        }
    }
    std::string head = text.substr(0, paren);
    // Drop the return type: the name starts after the last space outside template brackets.
    depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            depth = std::max(0, depth - 1);
        } else if (c == ' ' && depth == 0) {
            start = i + 1;
        }
    }
    std::string name = head.substr(start);
    // The longer prefix comes first, since removing "quenbrook::" alone would leave "platform::"
    // behind. Prefixes are removed wherever they occur, so "Foo<quenbrook::Bar>::f" becomes
    // "Foo<Bar>::f".
    for (const char* prefix :
         {"quenbrook::platform::", "quenbrook::", "{anonymous}::", "(anonymous namespace)::"}) {
        for (size_t pos = name.find(prefix); pos != std::string::npos; pos = name.find(prefix)) {
            name.erase(pos, std::char_traits<char>::length(prefix));
        }
    }
    // Some signatures attach the mark of a returned pointer or reference to the name, as in "char
    // *f()", so it survives the cut at the space.
    while (!name.empty() && (name.front() == '*' || name.front() == '&')) {
        name.erase(name.begin());
    }
    return name;
}

}  // namespace quenbrook
