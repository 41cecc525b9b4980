#pragma once

#include <QString>
#include <QUrl>

namespace quenbrook {

// Addresses in the user manual on the product web site (an origin set by the build).
class ManualLinks {
  public:
    static constexpr QLatin1StringView kManualPath{"/manual/"};

    ManualLinks() = delete;

    // The manual root's text with `subPath` appended, parsed as a URL.
    static QUrl manualURL(const QString& subPath);

    // Built once, on first use.
    static const QUrl& manualRootURL();
    static const QUrl& devonthinkManualURL();
    static const QUrl& launchBarManualURL();
    static const QUrl& hookmarkManualURL();
    static const QUrl& alfredManualURL();
};

}  // namespace quenbrook
