#pragma once

// The icon themes' folders read once, on a worker, so that a theme icon is found without touching the
// disk: every theme the lookup can reach (the theme, the fallback theme, what they inherit and
// hicolor), each theme folder's GTK cache where it has a valid one, a listing of its icon folders
// where it has none, and the fallback picture folders. `find` then answers what Qt's own theme lookup
// answers (the same files in the same order, the same name fallbacks "a-b-c" -> "a-b" -> "a", the same
// inheritance), and `icon` makes a QIcon that picks among those files by size as Qt's theme icons do.
// A theme folder without a cache costs Qt a file check per icon folder of the theme (hundreds for
// hicolor) for every name and every shortening of it, on the thread that asks; here it costs one
// listing of each folder, off the main thread.

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace quenbrook::platform {

class ThemeIconIndex {
  public:
    // What Qt's lookup is configured with.
    struct Configuration {
        QStringList searchPaths;
        QString themeName;
        QString fallbackThemeName;
        QStringList fallbackSearchPaths;
        bool supportsSvg = true;
    };

    // An icon folder of a theme, as its index.theme describes it.
    struct Directory {
        enum class Type { Fixed, Scalable, Threshold, Fallback };
        QString path;
        int size = 0;
        Type type = Type::Threshold;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        int scale = 1;
    };
    struct Entry {
        QString file;
        Directory directory;
        bool scalable = false;  // an SVG file
    };
    // The files found for a name: the name they were found under (the asked name or a shortening of
    // it), pictures before scalable files.
    struct Found {
        QString iconName;
        std::vector<Entry> entries;
    };

    // Reads the folders; any thread.
    static std::shared_ptr<const ThemeIconIndex> build(const Configuration& configuration);

    const Configuration& configuration() const { return configuration_; }
    // Reads nothing; any thread.
    Found find(const QString& name) const;

    // The search paths for Qt's own theme lookups (the style's and the standard dialogs' icons, which
    // do not come through this index): the configuration's, less each folder whose theme folders all
    // lack a cache and hold neither a theme index nor a file for any of `qtNames` or a shortening of
    // one. Qt would check every icon folder of such a theme folder for each name it asks, and find
    // nothing there.
    QStringList searchPathsForQt(const QStringList& qtNames) const;

    // The entry Qt's theme icons draw for `size` (device pixels / scale) at `scale`; null when none.
    static const Entry* entryForSize(const Found& found, const QSize& size, int scale = 1);
    // A QIcon over the found files that draws as a theme icon of that name does; null when none.
    static QIcon icon(Found found);

    // The index the program's theme icons come from, once the icon folders were read; set on the
    // main thread with the search paths given to Qt.
    static void setShared(std::shared_ptr<const ThemeIconIndex> index);
    static std::shared_ptr<const ThemeIconIndex> shared();

    ~ThemeIconIndex();
    ThemeIconIndex(const ThemeIconIndex&) = delete;
    ThemeIconIndex& operator=(const ThemeIconIndex&) = delete;

    struct Theme;

  private:
    ThemeIconIndex();
    void findInTheme(const QString& themeName, const QString& iconName, QStringList& visited,
                     Found& found) const;
    Found findInFallbackFolders(const QString& iconName) const;

    Configuration configuration_;
    QHash<QString, std::shared_ptr<const Theme>> themes_;
    // Per fallback folder: its file names.
    std::vector<QSet<QString>> fallbackFolders_;
};

// QIcon::fromTheme and QIcon::hasThemeIcon through the shared index once it is there (Qt's own lookup
// before that). Main thread, like the QIcon they make.
namespace ThemeIcons {
QIcon icon(const QString& name);
QIcon icon(const QString& name, const QIcon& fallback);
bool has(const QString& name);
}  // namespace ThemeIcons

}  // namespace quenbrook::platform
