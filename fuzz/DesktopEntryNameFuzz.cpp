// Desktop entries are files anyone can write; reading their name must survive any content.
#include "platform/files/FileInfo.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::platform::FileInfo;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)FileInfo::desktopEntryName(bytes, QStringLiteral("de_CH.UTF-8@euro"));
    return 0;
}
