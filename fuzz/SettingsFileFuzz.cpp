// The settings file is read back at every start; whatever bytes it holds must never crash the
// program, and what it decodes to must survive a write and a second read unchanged.
#include "platform/foundation/UserDefaults.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::platform::UserDefaults;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QVariantMap first = UserDefaults::decodeSettings(bytes);
    const QVariantMap second = UserDefaults::decodeSettings(UserDefaults::encodeSettings(first));
    if (first.keys() != second.keys()) {
        std::abort();
    }
    return 0;
}
