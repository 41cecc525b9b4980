/*
 * Finds theme icons from an index read from disk beforehand, so that a lookup by name does not
 * search the folders again. The build reads each theme reached through the configured names and
 * their parents; a theme folder answers from its GTK cache when that is usable and from a listing
 * of its files otherwise. A lookup walks a theme, then its parents, then the plain fallback
 * folders, and gives a list of candidate files; the icon engine picks one of them when a size is
 * asked and only then loads it. The shared index and the icons made from it are guarded by one
 * mutex and replaced together, while the search itself runs outside the lock on an index that is
 * const.
 */
#include "platform/graphics/ThemeIconIndex.h"

#include <QCache>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QtMath>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>

namespace quenbrook::platform {

namespace {

// The suffix bits of a GTK cache's image entry, used for listed folders too.
constexpr quint16 kHasSvg = 2;
// The bits combine: a folder with both a PNG and an SVG of one name has 6, and findInTheme() then
// takes only the PNG.
constexpr quint16 kHasPng = 4;
// A broken chain of "Inherits" lines ends here.
constexpr int kMaximumThemes = 32;

using Directory = ThemeIconIndex::Directory;

// A theme folder's icon-theme.cache (written by gtk-update-icon-cache), read whole; Qt trusts it under
// the same conditions checked here, and then looks only in the icon folders it names.
class GtkCache {
  public:
    // Nothing here is an error to the caller: without a cache, readTheme() lists the folder's
    // files instead.
    static std::optional<GtkCache> read(const QString& themeFolder) {
        const QFileInfo info(themeFolder + QStringLiteral("/icon-theme.cache"));
        // Adding or removing an entry changes a folder's time, so a cache older than its theme
        // folder may miss something. Equal times are accepted.
        if (!info.exists() || info.lastModified() < QFileInfo(themeFolder).lastModified()) {
            return std::nullopt;
        }
        QFile file(info.absoluteFilePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        GtkCache cache;
        cache.bytes_ = file.readAll();
        bool ok = true;
        // The file starts with its major version. An empty file fails as well, because read16()
        // then clears `ok` and gives 0.
        if (cache.read16(0, ok) != 1 || !ok) {
            return std::nullopt;
        }
        // Every icon folder it lists is older than the cache.
        const QDateTime written = info.lastModified();
        // The word at offset 8 points to the folder list: a count, then one offset of a folder
        // name for each. `ok` is only ever cleared by the readers, so several reads can be made
        // before it is checked.
        const quint32 listOffset = cache.read32(8, ok);
        const quint32 count = cache.read32(listOffset, ok);
        // A count too large for the file does not run on: the first read past the end clears `ok`
        // and ends the loop.
        for (quint32 i = 0; ok && i < count; ++i) {
            const quint32 offset = cache.read32(listOffset + 4 + 4 * i, ok);
            if (!ok || offset >= quint32(cache.bytes_.size()) ||
                written < QFileInfo(themeFolder + QLatin1Char('/') + cache.text(offset)).lastModified()) {
                return std::nullopt;
            }
        }
        if (!ok) {
            return std::nullopt;
        }
        return cache;
    }

    // The icon folders holding `name`, in the cache's order, with their suffix bits.
    std::vector<std::pair<QString, quint16>> lookup(QStringView name) const {
        std::vector<std::pair<QString, quint16>> found;
        if (name.isEmpty()) {
            return found;
        }
        const QByteArray utf8 = name.toUtf8();
        // This must give the same hash as the writer of the cache: 31 times the hash so far plus
        // the next byte, taken as signed, so UTF-8 bytes above 127 count as negative. "ab" gives
        // 97 * 31 + 98 = 3105.
        quint32 hash = static_cast<quint32>(static_cast<signed char>(utf8[0]));
        for (qsizetype i = 1; i < utf8.size(); ++i) {
            hash = (hash << 5) - hash + static_cast<quint32>(static_cast<signed char>(utf8[i]));
        }
        bool ok = true;
        const quint32 hashOffset = read32(4, ok);
        const quint32 buckets = read32(hashOffset, ok);
        // Zero buckets would make the modulo below divide by zero.
        if (!ok || buckets == 0) {
            return found;
        }
        const quint32 size = quint32(bytes_.size());
        quint32 bucket = read32(hashOffset + 4 + (hash % buckets) * 4, ok);
        // An entry is three words: the next entry of the chain, the name's offset and the image
        // list's offset. The bound keeps all twelve bytes inside the file and also ends the search
        // on the all-ones value that marks an empty bucket. `size - 12` cannot wrap, since read()
        // has already needed the word at offset 8.
        while (ok && bucket > 0 && bucket <= size - 12) {
            const quint32 nameOffset = read32(bucket + 4, ok);
            if (ok && nameOffset < size && text(nameOffset) == utf8) {
                const quint32 listOffset = read32(8, ok);
                const quint32 folders = read32(listOffset, ok);
                const quint32 imagesOffset = read32(bucket + 8, ok);
                const quint32 images = read32(imagesOffset, ok);
                // Each image takes 8 bytes after the count, so a list at 100 with 3 images ends at
                // 100 + 4 + 24 = 128. The sum is made in 64 bits, as a huge count would wrap in 32
                // and pass.
                if (!ok || quint64(imagesOffset) + 4 + 8 * quint64(images) > size) {
                    return {};
                }
                for (quint32 j = 0; j < images && ok; ++j) {
                    const quint16 folder = read16(imagesOffset + 4 + 8 * j, ok);
                    const quint16 flags = read16(imagesOffset + 6 + 8 * j, ok);
                    const quint32 folderName = read32(listOffset + 4 + 4 * quint32(folder), ok);
                    // One bad image entry discards the whole answer, including the folders already
                    // collected.
                    if (!ok || folder >= folders || folderName >= size) {
                        return {};
                    }
                    found.emplace_back(QString::fromUtf8(text(folderName)), flags);
                }
                return found;
            }
            bucket = read32(bucket, ok);
        }
        return found;
    }

  private:
    // Numbers in the cache are big-endian: the bytes 1, 2 read as 258. An offset that is odd or
    // too near the end clears `ok` and gives 0; a good read leaves `ok` as it was.
    quint16 read16(quint32 offset, bool& ok) const {
        if (quint64(offset) + 2 > quint64(bytes_.size()) || (offset & 1)) {
            ok = false;
            return 0;
        }
        const auto* data = reinterpret_cast<const uchar*>(bytes_.constData());
        return quint16(data[offset + 1] | data[offset] << 8);
    }
    // As read16(), for offsets that are multiples of four. The bytes are widened before the shift,
    // since a byte of 128 or more shifted by 24 does not fit a signed int.
    quint32 read32(quint32 offset, bool& ok) const {
        if (quint64(offset) + 4 > quint64(bytes_.size()) || (offset & 3)) {
            ok = false;
            return 0;
        }
        const auto* data = reinterpret_cast<const uchar*>(bytes_.constData());
        return quint32(data[offset + 3]) | quint32(data[offset + 2]) << 8 | quint32(data[offset + 1]) << 16 |
               quint32(data[offset]) << 24;
    }
    // `offset` must lie inside the file, which the callers check first. The text ends at its zero
    // byte or, when there is none, at the end of the file.
    QByteArray text(quint32 offset) const {
        const char* start = bytes_.constData() + offset;
        const qsizetype length = qstrnlen(start, size_t(bytes_.size() - offset));
        return QByteArray(start, length);
    }

    QByteArray bytes_;
};

// Sizes are compared before scaling, so the scale has to be equal first, for fallback entries too.
// A Threshold folder of size 48 with threshold 2 takes 46 to 50.
bool directoryMatchesSize(const Directory& dir, int size, int scale) {
    if (dir.scale != scale) {
        return false;
    }
    switch (dir.type) {
        case Directory::Type::Fixed:
            return dir.size == size;
        case Directory::Type::Scalable:
            return size <= dir.maxSize && size >= dir.minSize;
        case Directory::Type::Threshold:
            return size >= dir.size - dir.threshold && size <= dir.size + dir.threshold;
        case Directory::Type::Fallback:
            return true;
    }
    return false;
}

// The distance is measured in device pixels, so that folders of different scales can be compared:
// a Fixed folder of 24 at scale 2 is at distance 0 from 48 asked at scale 1.
int directorySizeDistance(const Directory& dir, int size, int scale) {
    const int scaled = size * scale;
    switch (dir.type) {
        case Directory::Type::Fixed:
            return qAbs(dir.size * dir.scale - scaled);
        case Directory::Type::Scalable:
            if (scaled < dir.minSize * dir.scale) {
                return dir.minSize * dir.scale - scaled;
            }
            if (scaled > dir.maxSize * dir.scale) {
                return scaled - dir.maxSize * dir.scale;
            }
            return 0;
        case Directory::Type::Threshold:
            if (scaled < (dir.size - dir.threshold) * dir.scale) {
                return dir.minSize * dir.scale - scaled;
            }
            if (scaled > (dir.size + dir.threshold) * dir.scale) {
                return scaled - dir.maxSize * dir.scale;
            }
            return 0;
        case Directory::Type::Fallback:
            return 0;
    }
    // entryForSize() takes only distances below INT_MAX, so this value can never win.
    return INT_MAX;
}

// Draws the entry Qt's theme icon would draw for each size: a picture file through the pixmap icon
// engine (scaled down, never up, and dimmed for the disabled mode as a theme icon's picture is), an
// SVG file through the SVG icon engine.
class IndexedThemeIconEngine final : public QIconEngine {
  public:
    explicit IndexedThemeIconEngine(ThemeIconIndex::Found found) : found_(std::move(found)) {}

    // The clone gets the entries but not the loaded files, which it loads again when needed.
    QIconEngine* clone() const override { return new IndexedThemeIconEngine(found_); }
    QString key() const override { return QStringLiteral("IndexedThemeIcon"); }
    QString iconName() override { return found_.iconName; }
    bool isNull() override { return found_.entries.empty(); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The rectangle is in logical units: 16x16 on a device with ratio 2 asks for a pixmap of
        // 32x32, which is then drawn into the original rectangle.
        const QSize pixels = rect.size() * painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(pixels, mode, state));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const ThemeIconIndex::Entry* entry = ThemeIconIndex::entryForSize(found_, size);
        // The size is already in device pixels, hence the ratio of 1.0. An icon without entries
        // gives a null pixmap.
        return entry ? fileIcon(*entry).pixmap(size, 1.0, mode, state) : QPixmap();
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // Theme folders have whole scales, so 48 pixels at scale 1.5 look for a folder of size 24
        // at scale 2. The file found is still asked for the full 48 pixels.
        const int integerScale = qCeil(scale);
        const ThemeIconIndex::Entry* entry =
            ThemeIconIndex::entryForSize(found_, size / integerScale, integerScale);
        return entry ? fileIcon(*entry).pixmap(size, 1.0, mode, state) : QPixmap();
    }

    // Scalable entries promise the size asked. Fixed and Threshold ones promise a square no larger
    // than their folder's size: 64x40 asked of a 48 folder gives 40x40. A fallback entry has no
    // declared size, so its file is asked.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        const ThemeIconIndex::Entry* entry = ThemeIconIndex::entryForSize(found_, size);
        if (!entry) {
            return QSize(0, 0);
        }
        switch (entry->directory.type) {
            case Directory::Type::Scalable:
                return size;
            case Directory::Type::Fallback:
                return fileIcon(*entry).actualSize(size, mode, state);
            default: {
                const int side = std::min(entry->directory.size, std::min(size.width(), size.height()));
                return QSize(side, side);
            }
        }
    }

    // Theme entries answer from their folder's declared size without opening a file; fallback
    // entries have to load theirs.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (const ThemeIconIndex::Entry& entry : found_.entries) {
            if (entry.directory.type == Directory::Type::Fallback) {
                sizes.append(fileIcon(entry).availableSizes());
            } else {
                sizes.append(QSize(entry.directory.size, entry.directory.size));
            }
        }
        return sizes;
    }

  private:
    // Loads each file once per engine, at its first use. The reference points into the hash, so it
    // must be used before another call inserts a file and may move it.
    QIcon& fileIcon(const ThemeIconIndex::Entry& entry) {
        auto it = files_.find(entry.file);
        if (it == files_.end()) {
            it = files_.insert(entry.file, QIcon(entry.file));
        }
        return it.value();
    }

    ThemeIconIndex::Found found_;
    QHash<QString, QIcon> files_;
};

// Must be held for as long as the reference from sharedIndex() or madeIcons() is used, not just
// while it is obtained. Even a read of the icon cache needs it, since QCache reorders its entries
// on access.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const ThemeIconIndex>& sharedIndex() {
    static std::shared_ptr<const ThemeIconIndex> index;
    return index;
}

// Theme icons made from the shared index, by name, as Qt keeps the icons of its own lookups.
QCache<QString, QIcon>& madeIcons() {
    // Each icon is inserted at the default cost of 1, so this keeps at most 256 and drops the
    // least recently used.
    static QCache<QString, QIcon> icons(256);
    return icons;
}

}  // namespace

struct ThemeIconIndex::Theme {
    bool valid = false;
    std::vector<Directory> directories;
    // Turns a folder name from a GTK cache into a position in `directories`. The positions are
    // also stored in `listed`, so the vector must not be reordered once it is filled.
    QHash<QString, int> directoryByPath;
    QStringList parents;
    struct Folder {
        QString path;
        // The search path exactly as configured, because searchPathsForQt() compares it with the
        // configured strings; `path` is built from a normalised form.
        QString searchPath;
        bool hasIndex = false;
        std::optional<GtkCache> cache;
        // Without a valid cache: each icon name's folders (ascending positions in `directories`)
        // with their suffix bits.
        QHash<QString, std::vector<std::pair<int, quint16>>> listed;
    };
    // In the order of the search paths, which findInTheme() follows.
    std::vector<Folder> folders;
};

namespace {

// The theme as Qt reads it: its folder in every search path, the first index.theme found, its icon
// folders in the order QSettings lists their keys, its parents with the fallback theme and hicolor.
std::shared_ptr<ThemeIconIndex::Theme> readTheme(const QString& name,
                                                 const ThemeIconIndex::Configuration& configuration) {
    auto theme = std::make_shared<ThemeIconIndex::Theme>();
    QString indexFile;
    for (const QString& searchPath : configuration.searchPaths) {
        const QString folder = QDir(searchPath).path() + QLatin1Char('/') + name;
        if (QFileInfo(folder).isDir()) {
            ThemeIconIndex::Theme::Folder content;
            content.path = folder;
            content.searchPath = searchPath;
            content.hasIndex = QFile::exists(folder + QStringLiteral("/index.theme"));
            content.cache = GtkCache::read(folder);
            theme->folders.push_back(std::move(content));
        }
        // Only the first index.theme describes the theme, but the loop goes on, since folders of
        // the same theme in later search paths can add icons to it.
        if (!theme->valid) {
            indexFile = folder + QStringLiteral("/index.theme");
            theme->valid = QFile::exists(indexFile);
        }
    }
    if (!theme->valid) {
        return theme;
    }
    const QSettings reader(indexFile, QSettings::IniFormat);
    for (const QString& key : reader.allKeys()) {
        // QSettings joins section and key, so Size in the section [48x48/apps] is listed as
        // "48x48/apps/Size"; cutting the last 5 characters leaves the folder's path.
        if (!key.endsWith(QLatin1String("/Size"))) {
            continue;
        }
        const int size = reader.value(key).toInt();
        // A size that is no number reads as 0 as well, and the folder is then left out.
        if (size == 0) {
            continue;
        }
        const QString path = key.left(key.size() - 5);
        Directory dir;
        dir.path = path;
        dir.size = size;
        const QString type = reader.value(path + QStringLiteral("/Type")).toString();
        // A missing or unknown type counts as Threshold, the default of the icon theme
        // specification, as are the values given below for absent keys.
        dir.type = type == QLatin1String("Fixed")      ? Directory::Type::Fixed
                   : type == QLatin1String("Scalable") ? Directory::Type::Scalable
                                                       : Directory::Type::Threshold;
        dir.threshold = reader.value(path + QStringLiteral("/Threshold"), 2).toInt();
        dir.minSize = reader.value(path + QStringLiteral("/MinSize"), size).toInt();
        dir.maxSize = reader.value(path + QStringLiteral("/MaxSize"), size).toInt();
        dir.scale = reader.value(path + QStringLiteral("/Scale"), 1).toInt();
        if (!theme->directoryByPath.contains(path)) {
            theme->directoryByPath.insert(path, int(theme->directories.size()));
        }
        theme->directories.push_back(dir);
    }
    theme->parents = reader.value(QStringLiteral("Icon Theme/Inherits")).toStringList();
    theme->parents.removeAll(QString());
    // The fallback theme is added only when the theme names no parent, while hicolor is added
    // whenever it is absent: "a,b" becomes a, b, hicolor. Even hicolor gets itself as parent; the
    // list of visited themes in findInTheme() keeps that from recursing.
    if (theme->parents.isEmpty() && !configuration.fallbackThemeName.isEmpty()) {
        theme->parents.append(configuration.fallbackThemeName);
    }
    if (!theme->parents.contains(QLatin1String("hicolor"))) {
        theme->parents.append(QStringLiteral("hicolor"));
    }
    // The folders without a cache are listed once: Qt would look for each name in each of them.
    for (ThemeIconIndex::Theme::Folder& folder : theme->folders) {
        if (folder.cache) {
            continue;
        }
        // The rising order of `i` matters: it keeps each name's places ascending and lets the
        // check of the last place below find a folder already noted.
        for (int i = 0; i < int(theme->directories.size()); ++i) {
            QDirIterator files(folder.path + QLatin1Char('/') + theme->directories[size_t(i)].path,
                               QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            while (files.hasNext()) {
                const QString file = files.next();
                const QString fileName = files.fileName();
                quint16 bit = 0;
                if (fileName.endsWith(QLatin1String(".png"))) {
                    bit = kHasPng;
                } else if (fileName.endsWith(QLatin1String(".svg"))) {
                    bit = kHasSvg;
                } else {
                    continue;
                }
                // Both suffixes have four characters. With edit.png and edit.svg in folder 3,
                // "edit" gets the single place (3, 6) instead of two.
                auto& places = folder.listed[fileName.left(fileName.size() - 4)];
                if (!places.empty() && places.back().first == i) {
                    places.back().second |= bit;
                } else {
                    places.emplace_back(i, bit);
                }
            }
        }
    }
    return theme;
}

}  // namespace

ThemeIconIndex::ThemeIconIndex() = default;
ThemeIconIndex::~ThemeIconIndex() = default;

std::shared_ptr<const ThemeIconIndex> ThemeIconIndex::build(const Configuration& configuration) {
    std::shared_ptr<ThemeIconIndex> index(new ThemeIconIndex);
    index->configuration_ = configuration;
    // Themes are read breadth first, with the parents of each going to the end of the queue.
    QStringList pending{configuration.themeName, configuration.fallbackThemeName, QStringLiteral("hicolor")};
    while (!pending.isEmpty() && index->themes_.size() < kMaximumThemes) {
        const QString name = pending.takeFirst().trimmed();
        // Themes that inherit from each other end here, as each name is read once.
        if (name.isEmpty() || index->themes_.contains(name)) {
            continue;
        }
        std::shared_ptr<Theme> theme = readTheme(name, configuration);
        pending.append(theme->parents);
        // A theme without an index.theme is stored too, so its name is not read from disk again;
        // findInTheme() passes over it.
        index->themes_.insert(name, std::move(theme));
    }
    for (const QString& path : configuration.fallbackSearchPaths) {
        QSet<QString> names;
        QDirIterator files(path, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        while (files.hasNext()) {
            files.next();
            names.insert(files.fileName());
        }
        // An empty or absent folder still adds a set, since findInFallbackFolders() uses the same
        // position for the set and for its path.
        index->fallbackFolders_.push_back(std::move(names));
    }
    return index;
}

// Adds to `found` only while it is empty, so the first theme with a match supplies all the
// entries. `visited` is shared by the whole recursion.
void ThemeIconIndex::findInTheme(const QString& themeName, const QString& iconName, QStringList& visited,
                                 Found& found) const {
    visited << themeName;
    const std::shared_ptr<const Theme> theme = themes_.value(themeName);
    if (!theme || !theme->valid) {
        return;
    }
    QStringView shortened(iconName);
    // Each round tries one name in all folders of this theme, then drops the part after the last
    // dash: "edit-copy-symbolic", "edit-copy", "edit".
    while (found.entries.empty()) {
        const QString name = shortened.toString();
        for (const Theme::Folder& folder : theme->folders) {
            std::vector<std::pair<int, quint16>> places;
            if (folder.cache) {
                for (const auto& [path, flags] : folder.cache->lookup(shortened)) {
                    // A cached folder that index.theme does not describe is ignored, as there is
                    // no size to choose it by.
                    const int at = theme->directoryByPath.value(path, -1);
                    if (at >= 0) {
                        places.emplace_back(at, flags);
                    }
                }
            } else {
                places = folder.listed.value(name);
            }
            for (const auto& [at, flags] : places) {
                const Directory& dir = theme->directories[size_t(at)];
                const QString base = folder.path + QLatin1Char('/') + dir.path + QLatin1Char('/') + name;
                // The order matters because entryForSize() takes the first entry that fits: PNGs
                // at positions 1 and 4 and an SVG at 2 end up as 4, 1, 2.
                if (flags & kHasPng) {
                    // Pictures come before scalable files, the last found first.
                    found.entries.insert(found.entries.begin(),
                                         Entry{base + QStringLiteral(".png"), dir, false});
                } else if (configuration_.supportsSvg && (flags & kHasSvg)) {
                    found.entries.push_back(Entry{base + QStringLiteral(".svg"), dir, true});
                }
            }
        }
        if (!found.entries.empty()) {
            // The name that matched, perhaps shortened; ThemeIcons::has() relies on it to tell an
            // exact match from a shortened one.
            found.iconName = name;
            break;
        }
        const qsizetype dash = shortened.lastIndexOf(QLatin1Char('-'));
        if (dash < 0) {
            break;
        }
        shortened.truncate(dash);
    }
    if (found.entries.empty()) {
        // Parents are asked for the full name again, and only after all shortened forms failed
        // here. So "edit" in this theme wins over "edit-copy" in a parent.
        for (const QString& parent : theme->parents) {
            const QString trimmed = parent.trimmed();
            if (!visited.contains(trimmed)) {
                findInTheme(trimmed, iconName, visited, found);
            }
            if (!found.entries.empty()) {
                break;
            }
        }
    }
}

// Only the full name is tried, without shortening. The first folder that has it ends the search,
// and within a folder PNG comes before XPM and SVG.
ThemeIconIndex::Found ThemeIconIndex::findInFallbackFolders(const QString& iconName) const {
    Found found;
    for (size_t i = 0; i < fallbackFolders_.size(); ++i) {
        const QSet<QString>& names = fallbackFolders_[i];
        const QString base = QDir(configuration_.fallbackSearchPaths[qsizetype(i)]).filePath(iconName);
        Entry entry;
        entry.directory.type = Directory::Type::Fallback;
        if (names.contains(iconName + QStringLiteral(".png"))) {
            entry.file = base + QStringLiteral(".png");
        } else if (names.contains(iconName + QStringLiteral(".xpm"))) {
            entry.file = base + QStringLiteral(".xpm");
        } else if (configuration_.supportsSvg && names.contains(iconName + QStringLiteral(".svg"))) {
            entry.file = base + QStringLiteral(".svg");
            entry.scalable = true;
        } else {
            continue;
        }
        found.entries.push_back(std::move(entry));
        found.iconName = iconName;
        break;
    }
    return found;
}

// `visited` is kept between the two theme searches, so the second does not go again through
// parents the first has covered. When nothing matches, the result has no entries.
ThemeIconIndex::Found ThemeIconIndex::find(const QString& name) const {
    Found found;
    QStringList visited;
    if (!configuration_.themeName.isEmpty()) {
        findInTheme(configuration_.themeName, name, visited, found);
    }
    if (found.entries.empty() && !configuration_.fallbackThemeName.isEmpty()) {
        findInTheme(configuration_.fallbackThemeName, name, visited, found);
    }
    if (found.entries.empty()) {
        found = findInFallbackFolders(name);
    }
    return found;
}

// The search paths Qt still has to look in for `qtNames`. A path is dropped only when it holds
// theme folders and none of them has a cache, an index.theme or a listed icon that could answer
// one of the names.
QStringList ThemeIconIndex::searchPathsForQt(const QStringList& qtNames) const {
    QSet<QString> asked;
    for (const QString& name : qtNames) {
        QStringView shortened(name);
        while (!shortened.isEmpty()) {
            // Shortened forms count as asked too, because a lookup of "a-b" may end at "a".
            asked.insert(shortened.toString());
            const qsizetype dash = shortened.lastIndexOf(QLatin1Char('-'));
            if (dash < 0) {
                break;
            }
            shortened.truncate(dash);
        }
    }
    QSet<QString> kept;
    QSet<QString> uncached;
    for (const std::shared_ptr<const Theme>& theme : themes_) {
        for (const Theme::Folder& folder : theme->folders) {
            bool needed = folder.cache.has_value() || folder.hasIndex;
            for (auto it = folder.listed.cbegin(); !needed && it != folder.listed.cend(); ++it) {
                needed = asked.contains(it.key());
            }
            (needed ? kept : uncached).insert(folder.searchPath);
        }
    }
    QStringList paths;
    for (const QString& path : configuration_.searchPaths) {
        // One search path can hold several themes, and a single needed folder keeps it. A path
        // without a folder of the indexed themes is in neither set and stays.
        if (kept.contains(path) || !uncached.contains(path)) {
            paths.append(path);
        }
    }
    return paths;
}

// The first entry that fits the shorter side wins, otherwise the nearest one, and the earlier of
// two equally near. With Fixed folders of 16 and 48, a request for 24 is 8 and 24 away and gets
// 16. The pointer refers into `found` and is null when that has no entries.
const ThemeIconIndex::Entry* ThemeIconIndex::entryForSize(const Found& found, const QSize& size, int scale) {
    const int side = std::min(size.width(), size.height());
    for (const Entry& entry : found.entries) {
        if (directoryMatchesSize(entry.directory, side, scale)) {
            return &entry;
        }
    }
    int closest = INT_MAX;
    const Entry* match = nullptr;
    for (const Entry& entry : found.entries) {
        const int distance = directorySizeDistance(entry.directory, side, scale);
        if (distance < closest) {
            closest = distance;
            match = &entry;
        }
    }
    return match;
}

// QIcon takes ownership of the engine. With no entries the result is a null icon.
QIcon ThemeIconIndex::icon(Found found) {
    return QIcon(new IndexedThemeIconEngine(std::move(found)));
}

// Index and made icons change under one lock, so no caller gets an icon of the old index from the
// cache after the switch. A null index sends later lookups to QIcon::fromTheme().
void ThemeIconIndex::setShared(std::shared_ptr<const ThemeIconIndex> index) {
    std::lock_guard lock(sharedMutex());
    sharedIndex() = std::move(index);
    madeIcons().clear();
}

std::shared_ptr<const ThemeIconIndex> ThemeIconIndex::shared() {
    std::lock_guard lock(sharedMutex());
    return sharedIndex();
}

namespace ThemeIcons {

// The shared pointer taken under the lock keeps this index alive during the search, even if
// setShared() replaces it meanwhile.
QIcon icon(const QString& name) {
    std::shared_ptr<const ThemeIconIndex> index;
    {
        std::lock_guard lock(sharedMutex());
        index = sharedIndex();
        if (index) {
            if (const QIcon* made = madeIcons().object(name)) {
                return *made;
            }
        }
    }
    if (!index) {
        return QIcon::fromTheme(name);
    }
    if (QDir::isAbsolutePath(name)) {
        return QIcon(name);
    }
    QIcon made = ThemeIconIndex::icon(index->find(name));
    std::lock_guard lock(sharedMutex());
    // If the index was replaced during the search, the icon is returned but not kept, as it would
    // outlive the clearing of the cache. Names that were not found are kept as null icons, which
    // saves the next search.
    if (sharedIndex() == index) {
        madeIcons().insert(name, new QIcon(made));
    }
    return made;
}

QIcon icon(const QString& name, const QIcon& fallback) {
    const QIcon found = icon(name);
    if (found.isNull() || found.availableSizes().isEmpty()) {
        return fallback;
    }
    return found;
}

// False when only a shortened name matched: "edit-copy-x" answered by "edit-copy" has the name
// "edit-copy".
bool has(const QString& name) {
    return icon(name).name() == name;
}

}  // namespace ThemeIcons

}  // namespace quenbrook::platform
