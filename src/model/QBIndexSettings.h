#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook {

// A snapshot of the file tracking rules (rule rows of types 0 to 4) that answers one question: is
// this path tracked, and why. Built fresh from the rows by whoever tests paths, and never changed
// once built; other rule types are not part of it.
class QBIndexSettings {
  public:
    // The reasons `acceptsPath` gives. Each is a key of the string table (the English text is the
    // key) formatted with one value in place of "%@".
    static constexpr const char* kReasonNotWatched = "LOCATION %@ IS NOT WATCHED";
    static constexpr const char* kReasonWhitelisted = "MATCHES WHITELISTED TEXT %@";
    static constexpr const char* kReasonExtensionExcluded = "EXTENSION %@ IS EXCLUDED";
    static constexpr const char* kReasonExcludedPath = "MATCHES EXCLUDED PATH %@";
    static constexpr const char* kReasonExcludedText = "MATCHES EXCLUDED TEXT %@";
    static constexpr const char* kReasonNotExcluded = "NOT EXCLUDED BY ANY RULE";
    static constexpr const char* kReasonNotDesktopEntry = "ONLY DESKTOP ENTRIES ARE TRACKED IN %@";

    QBIndexSettings() = default;

    // Appends a row's value to the list of its type; types outside 0 to 4 are ignored. A null value
    // is not stored. One trailing "/" of a longer value is dropped ("~/Work/" is kept as "~/Work").
    void addValue(const QString& value, int forType);

    const QStringList& includedFolders() const { return includedFolders_; }
    const QStringList& excludedPaths() const { return excludedPaths_; }
    const QStringList& excludedExtensions() const { return excludedExtensions_; }
    const QStringList& excludedSubstrings() const { return excludedSubstrings_; }
    const QStringList& whitelistSubstrings() const { return whitelistSubstrings_; }

    // Whether a file at `path` (absolute) is tracked. The path must lie in a watched folder; then an
    // folders holding desktop entries track those entries alone (never the caches and lists beside
    // them); then an allowed text admits it before any exclusion is looked at; then excluded
    // extensions, excluded paths and excluded texts, in that order. Folder rules match whole path components.
    // `reason`, when given, receives the text of the deciding step.
    bool acceptsPath(const QString& path, QString* reason) const;
    bool acceptsPath(const QString& path) const { return acceptsPath(path, nullptr); }

    // Reads the real home once for every later acceptsPath of this snapshot, which otherwise reads
    // it (from the environment, under its lock) for each path: for a batch of many paths tested on
    // several threads at once.
    void keepRealHome();

    // A reason key looked up in the string table, with `value` in place of its "%@".
    static QString formatReason(const char* key, const QString& value = QString());

  private:
    QStringList includedFolders_;
    QStringList excludedPaths_;
    QStringList excludedExtensions_;
    QStringList excludedSubstrings_;
    QStringList whitelistSubstrings_;
    bool homeKept_ = false;
    QString home_;
};

}  // namespace quenbrook
