// Bookmark bytes come back from the store; whatever they hold must never crash the program, and a
// record that is accepted must be the exact form the program writes.
#include "platform/files/Bookmark.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::platform::Bookmark;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto bookmark = Bookmark::fromData(bytes);
    if (bookmark && bookmark->data() != bytes) {
        std::abort();
    }
    return 0;
}
