#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quenbrook {

class QBEventData;
using QBEventDataRef = std::shared_ptr<QBEventData>;

// One use of a file or folder, on its way from a source (the monitors, explicit adds) to the index
// processor. Two records are equal when their paths are equal; nothing else takes part. Properties
// may be read on one thread while another assigns them.
class QBEventData {
  public:
    static QBEventDataRef eventWithPath(const QString& path, const QDateTime& date,
                                        const QString& appBundleID);
    static QBEventDataRef eventWithPath(const QString& path, const QDateTime& date,
                                        const QString& appBundleID, const QString& source,
                                        const QString& callbackURL, const QString& displayPath);
    // Dated by the file itself (its last use), or now when a source is given.
    static QBEventDataRef eventWithFileAtPath(const QString& path, const QString& appBundleID);
    static QBEventDataRef eventWithFileAtPath(const QString& path, const QString& appBundleID,
                                              const QString& source, const QString& callbackURL,
                                              const QString& displayPath);

    // The latest of the content modification, the recently-used date and the last-use attribute;
    // now when none is known. Any thread.
    static QDateTime actualModificationDateForFileAtPath(const QString& path);
    // The moment in the file's last-use extended attribute (16 bytes: seconds and nanoseconds since
    // 1970, little-endian), or nothing.
    static std::optional<QDateTime> lastUsedDateFromXAttrForFileAtPath(const QString& path);
    static constexpr const char* kLastUsedDateXAttr = "user.com.apple.lastuseddate#PS";

    // Where recently-used dates come from (the shared recently-used list unless replaced); an empty
    // function restores that.
    using LastUsedLookup = std::function<std::optional<QDateTime>(const QString& path)>;
    static void setLastUsedLookup(LastUsedLookup lookup);

    QString path() const;
    void setPath(const QString& path);
    QDateTime date() const;
    void setDate(const QDateTime& date);
    std::uint64_t flags() const;
    void setFlags(const std::uint64_t& flags);
    bool explicitlyAdded() const;
    void setExplicitlyAdded(const bool& value);
    QString appBundleID() const;
    void setAppBundleID(const QString& value);
    QString source() const;
    void setSource(const QString& value);
    QString callbackURL() const;
    void setCallbackURL(const QString& value);
    QString displayPath() const;
    void setDisplayPath(const QString& value);
    // Set on records of a look-back made during the first launch: they reach further back than the
    // processor's staleness limit and must be kept anyway.
    bool firstLaunchLookBack() const;
    void setFirstLaunchLookBack(const bool& value);

    bool isEqual(const QBEventData& other) const { return path() == other.path(); }
    std::size_t hash() const;
    QString description() const;

    struct Hash {
        std::size_t operator()(const QBEventDataRef& e) const { return e ? e->hash() : 0; }
    };
    struct Equal {
        bool operator()(const QBEventDataRef& a, const QBEventDataRef& b) const {
            return a && b ? a->isEqual(*b) : a == b;
        }
    };

  private:
    mutable std::mutex mutex_;
    QString path_;
    QDateTime date_;
    std::uint64_t flags_ = 0;
    bool explicitlyAdded_ = false;
    bool firstLaunchLookBack_ = false;
    QString appBundleID_;
    QString source_;
    QString callbackURL_;
    QString displayPath_;
};

}  // namespace quenbrook
