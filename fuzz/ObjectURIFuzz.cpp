// Object URIs arrive from the pasteboard, scripts and saved settings. Any text must parse without
// crashing, and whatever parses must print back to the same text (so no two texts name one
// object) and pass through QUrl unchanged.
#include "platform/store/ManagedObjectID.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using quenbrook::platform::ManagedObjectID;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parts = ManagedObjectID::parseURI(text);
    if (!parts) {
        return 0;
    }
    const ManagedObjectID id(parts->storeUUID, parts->entityName, parts->primaryKey);
    const QString printed = id.uriRepresentation();
    if (printed != text || parts->primaryKey <= 0) {
        std::abort();
    }
    if (QUrl(printed, QUrl::StrictMode).toString() != printed) {
        std::abort();
    }
    return 0;
}
