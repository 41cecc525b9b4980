/*
 * Moves length-prefixed messages between a payload and a file descriptor or byte array. Both ways
 * in, from a descriptor and from memory, sort a bad frame into the same statuses and check the
 * announced length before taking the payload. On the way out, encode joins header and payload, and
 * write sends the result. Nothing is kept between calls.
 */
#include "NativeMessageFrame.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quenbrook {

namespace {

// Reads up to `size` bytes; returns how many arrived before the end of input.
size_t readFully(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input and any error other than EINTR stop here alike, so the caller sees only a
        // short count.
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace

NativeMessageFrame::Status NativeMessageFrame::read(int fd, QByteArray* payload) {
    char header[4];
    const size_t got = readFully(fd, header, sizeof header);
    if (got == 0) {
        return Status::EndOfInput;
    }
    if (got < sizeof header) {
        return Status::Truncated;
    }
    uint32_t length = 0;
    std::memcpy(&length, header, sizeof length);
    if (length > kMaximumLength) {
        return Status::TooLarge;
    }
    payload->resize(static_cast<qsizetype>(length));
    if (readFully(fd, payload->data(), length) < length) {
        // The resize left meaningless bytes behind the part that arrived, so a truncated frame
        // hands back nothing.
        payload->clear();
        return Status::Truncated;
    }
    return Status::Ok;
}

NativeMessageFrame::Status NativeMessageFrame::decode(const QByteArray& input, QByteArray* payload) {
    if (input.isEmpty()) {
        return Status::EndOfInput;
    }
    if (input.size() < 4) {
        return Status::Truncated;
    }
    uint32_t length = 0;
    std::memcpy(&length, input.constData(), sizeof length);
    if (length > kMaximumLength) {
        return Status::TooLarge;
    }
    // At least four bytes are present here, so the subtraction cannot wrap. Ten bytes announcing a
    // length of 8 leave 6, which is Truncated; bytes past the frame are ignored.
    if (static_cast<uint64_t>(input.size()) - 4 < length) {
        return Status::Truncated;
    }
    *payload = input.mid(4, static_cast<qsizetype>(length));
    return Status::Ok;
}

QByteArray NativeMessageFrame::encode(const QByteArray& payload) {
    const uint32_t length = static_cast<uint32_t>(payload.size());
    QByteArray frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(payload);
    return frame;
}

bool NativeMessageFrame::write(int fd, const QByteArray& payload) {
    // Header and payload share one buffer, so a short write can resume inside either.
    const QByteArray frame = encode(payload);
    qsizetype done = 0;
    while (done < frame.size()) {
        const ssize_t n = ::write(fd, frame.constData() + done, static_cast<size_t>(frame.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace quenbrook
