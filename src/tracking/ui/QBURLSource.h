#pragma once

#include <QString>

namespace quenbrook {

// One row of the blocked-sources list: a source application's name as the web items record it, and
// whether its pages are blocked.
struct QBURLSource {
    QString name;
    bool blocked = false;

    static QBURLSource sourceWithName(const QString& name, bool blocked) {
        return QBURLSource{name, blocked};
    }
    bool operator==(const QBURLSource&) const = default;
};

}  // namespace quenbrook
