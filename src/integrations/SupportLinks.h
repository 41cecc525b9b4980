#pragma once

#include <QString>
#include <QUrl>

namespace quenbrook {

// The support and community pages on the product web site, the same origin as the manual and the
// newsletter (set by the build).
class SupportLinks {
  public:
    static constexpr QLatin1StringView kSupportPath{"/support/"};
    static constexpr QLatin1StringView kCommunityPath{"/community/"};

    SupportLinks() = delete;

    static QUrl supportURL();
    static QUrl communityURL();
};

}  // namespace quenbrook
