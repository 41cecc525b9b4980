#pragma once

#include <QString>

#include <optional>

namespace quenbrook {

// A quenbrook-add-recent command: the file to add and the optional values of its query.
struct AddRecentRequest {
    QString path;
    QString source;  // null when absent
    QString callbackURL;
    QString displayPath;
    QString bundleID;
    bool operator==(const AddRecentRequest&) const = default;

    // The path is percent-decoded and must be absolute, with no host other than an empty one; query
    // values are strictly percent-decoded ("+" stays "+") and the last of a repeated name wins. Nothing
    // (and the reason in `problem`) for anything else.
    static std::optional<AddRecentRequest> fromURL(const QString& rawURL, QString* problem = nullptr);
};

}  // namespace quenbrook
