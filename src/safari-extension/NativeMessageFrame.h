#pragma once

#include <QByteArray>

#include <cstdint>

namespace quenbrook {

// The browsers' native-messaging framing: a 32-bit length in native byte order, then that many bytes
// of UTF-8 JSON.
class NativeMessageFrame {
  public:
    // Larger frames are refused before anything is allocated for them.
    static constexpr uint32_t kMaximumLength = 4u * 1024u * 1024u;

    enum class Status { Ok, EndOfInput, Truncated, TooLarge };

    // Reads one frame from a file descriptor.
    static Status read(int fd, QByteArray* payload);
    // Takes one frame from the start of `input`.
    static Status decode(const QByteArray& input, QByteArray* payload);
    static QByteArray encode(const QByteArray& payload);
    // Writes one frame, retrying short writes; false when the other end went away.
    static bool write(int fd, const QByteArray& payload);
};

}  // namespace quenbrook
