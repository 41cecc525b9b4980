/*
 * Fills a buffer from getrandom, unless a replacement source is installed, which then answers
 * instead. One mutex guards the replacement, and a failure of either source reaches the caller as
 * an empty optional.
 */
#include "platform/net/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

namespace quenbrook::platform {

namespace {

std::mutex& sourceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<std::optional<QByteArray>(int)>& replacement() {
    static std::function<std::optional<QByteArray>(int)> source;
    return source;
}

std::optional<QByteArray> kernelBytes(int count) {
    QByteArray buffer(count, '\0');
    int filled = 0;
    while (filled < count) {
        // A call may deliver fewer bytes than asked, so the loop continues behind those already
        // filled; an interrupted call is repeated from the same place. A count of 0 skips the loop
        // and yields an empty array, not a failure.
        const ssize_t got = ::getrandom(buffer.data() + filled, static_cast<size_t>(count - filled), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return std::nullopt;
        }
        filled += static_cast<int>(got);
    }
    return buffer;
}

}  // namespace

std::optional<QByteArray> SecureRandom::bytes(int count) {
    if (count < 0) {
        return std::nullopt;
    }
    {
        // The lock is held while the replacement runs, so a replacement must not call back into
        // this class.
        std::lock_guard lock(sourceMutex());
        if (replacement()) {
            return replacement()(count);
        }
    }
    return kernelBytes(count);
}

void SecureRandom::setSourceForTesting(std::function<std::optional<QByteArray>(int)> source) {
    std::lock_guard lock(sourceMutex());
    replacement() = std::move(source);
}

}  // namespace quenbrook::platform
