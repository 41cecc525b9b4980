// The recently-used list is written by every desktop application; whatever it holds must never crash
// the reader, and everything read must be an absolute local path with a valid date.
#include "platform/files/RecentlyUsed.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::platform::RecentlyUsed;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const RecentlyUsed::Entry& entry : RecentlyUsed::parse(bytes)) {
        if (!entry.path.startsWith(u'/') || !entry.lastUsed.isValid()) {
            std::abort();
        }
    }
    return 0;
}
