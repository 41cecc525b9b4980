// The quenbrook-add-recent reader, the scheme's handler word and the Services entry reader on
// arbitrary input.
#include "capture/AddRecentRequest.h"
#include "capture/RawURLReader.h"
#include "shell/URLSchemeRouter.h"
#include "shell/automation/QBServiceProvider.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using quenbrook::AddRecentRequest;
using quenbrook::QBServiceProvider;
using quenbrook::RawURLReader;
using quenbrook::URLSchemeRouter;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool isAbsolutePath(const QString& path) {
    return path.startsWith(QLatin1Char('/')) && !path.contains(QChar(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto request = AddRecentRequest::fromURL(text)) {
        check(isAbsolutePath(request->path));
    }
    const QString word = URLSchemeRouter::stringForMethodFromScheme(RawURLReader::splitRawURL(text).scheme);
    check(!word.contains(QLatin1Char('-')) && !word.contains(QLatin1Char(' ')));
    if (const auto path = QBServiceProvider::pathOfEntry(text)) {
        check(isAbsolutePath(*path));
        // Only file URLs and paths come through: a web address never turns into its path.
        check(text.startsWith(QLatin1Char('/')) ||
              text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive));
    }
    return 0;
}
