#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace quenbrook {

// Resolves a watched folder's bookmark data to the folder's path; sets `stale` when the bookmark
// should be renewed, and `error` (returning an empty path) when it cannot be resolved. The bookmark
// layer provides the real one.
using BookmarkResolver = std::function<QString(const QByteArray& data, bool& stale, QString& error)>;

}  // namespace quenbrook
