/*
 * Collects symbolic icon names from the theme folders on disk and filters them by search text. The
 * constructor picks a loader, runs it on a background queue and hands the names back to the main
 * queue, where they become the full list. A scan first resolves the chain of themes through their
 * index files, then lists the folders those files name, and finally sorts. Both a finished load
 * and a changed search text end in the same refilter step, which signals only when the visible
 * list differs.
 */
#include "filters/QBSFSymbolPickerModel.h"

#include "model/QBFilterIconRenderer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/RegularFile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace quenbrook {

namespace {

const QLatin1String kSymbolicSuffix("-symbolic");

// Guards the override below, which is shared by all models. Hold it for every access.
std::mutex& loaderMutex() {
    static std::mutex mutex;
    return mutex;
}

QBSFSymbolPickerModel::Loader& loaderOverride() {
    static QBSFSymbolPickerModel::Loader loader;
    return loader;
}

// Folder names are relative to the theme's own folder, as in "scalable/actions".
struct ThemeIndex {
    QStringList directories;
    QStringList inherits;
};

// The "[Icon Theme]" group of an index.theme: its folders and the themes it inherits.
std::optional<ThemeIndex> readThemeIndex(const QString& path) {
    // A regular file of a sensible size only: a named pipe or an endless device would hold the scan.
    const platform::RegularFile::Read read =
        platform::RegularFile::read(path, QBFilterIconRenderer::kMaximumThemeIndexBytes);
    if (!read.ok()) {
        return std::nullopt;
    }
    ThemeIndex index;
    bool inGroup = false;
    for (const QByteArray& bytes : read.bytes.split('\n')) {
        const QString line = QString::fromUtf8(bytes).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other header, such as one describing a single folder, switches reading off
            // again, so its keys are not taken for the theme's. Lines before the first header are
            // skipped too.
            inGroup = line == QLatin1String("[Icon Theme]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0) {
            continue;
        }
        const QString name = line.left(equals).trimmed();
        // "16x16/apps, scalable/apps," gives two entries: empty parts are dropped and the blanks
        // around each value trimmed.
        const QStringList values = line.mid(equals + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        QStringList trimmed;
        for (const QString& value : values) {
            if (!value.trimmed().isEmpty()) {
                trimmed.append(value.trimmed());
            }
        }
        if (name == QLatin1String("Directories") || name == QLatin1String("ScaledDirectories")) {
            // Appended, because both keys add to one list whichever comes first; a repeated
            // "Inherits" replaces the earlier one instead.
            index.directories.append(trimmed);
        } else if (name == QLatin1String("Inherits")) {
            index.inherits = trimmed;
        }
    }
    return index;
}

// A theme's folders may lie under several search paths; the first index.theme found describes them all.
std::optional<ThemeIndex> findThemeIndex(const QStringList& searchPaths, const QString& theme) {
    for (const QString& base : searchPaths) {
        const QString indexPath = QDir(base).filePath(theme + QStringLiteral("/index.theme"));
        if (QFile::exists(indexPath)) {
            // An index that exists but can't be read doesn't end the search; the next search path
            // gets its turn.
            if (auto index = readThemeIndex(indexPath)) {
                return index;
            }
        }
    }
    return std::nullopt;
}

// Theme names come from settings and index files and become one path component, so a name that
// would lead to another folder is refused.
bool isSafeThemeName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

}  // namespace

QBSFSymbolPickerModel::QBSFSymbolPickerModel(QObject* parent)
    : QObject(parent), aliveToken_(std::make_shared<int>(0)) {
    Loader loader;
    {
        // The loader is copied under the lock and run later without it, so a slow load doesn't
        // block other models.
        std::lock_guard lock(loaderMutex());
        loader = loaderOverride();
    }
    if (!loader) {
        // The theme setup touches Qt's icon state, which belongs to the main thread.
        const QStringList searchPaths = QBFilterIconRenderer::themeSearchPaths();
        const QString themeName = QIcon::themeName();
        loader = [searchPaths, themeName] { return scanSymbolNames(searchPaths, themeName); };
    }
    // The token dies with the model, so a failed `lock()` means `this` is gone. The check runs on
    // the main thread, where the model must also be destroyed; otherwise it could vanish between
    // the check and the call.
    std::weak_ptr<int> alive = aliveToken_;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)
        .async([this, alive, loader = std::move(loader)] {
            // Runs even if the model is already gone, so it must not touch `this`.
            QStringList names = loader();
            platform::DispatchQueue::main().async([this, alive, names = std::move(names)]() mutable {
                if (alive.lock()) {
                    applyLoadedSymbols(std::move(names));
                }
            });
        });
}

QBSFSymbolPickerModel::~QBSFSymbolPickerModel() = default;

void QBSFSymbolPickerModel::setSearchText(const QString& searchText) {
    if (searchText_ == searchText) {
        return;
    }
    searchText_ = searchText;
    // Sent before the refilter, so slots of this signal still see the previous `symbols`.
    Q_EMIT searchTextChanged(searchText_);
    refilter();
}

QStringList QBSFSymbolPickerModel::filteredSymbols() const {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Tokens may match in any order and anywhere in the name: " Left  go" becomes "left" and "go",
    // and both occur in "go-left-symbolic".
    const QStringList tokens = searchText_.trimmed().toLower().split(whiteSpace, Qt::SkipEmptyParts);
    if (tokens.isEmpty()) {
        return allSymbols_;
    }
    QStringList result;
    for (const QString& name : allSymbols_) {
        const QString lowered = name.toLower();
        bool matches = true;
        for (const QString& token : tokens) {
            if (!lowered.contains(token)) {
                matches = false;
                break;
            }
        }
        if (matches) {
            result.append(name);
        }
    }
    return result;
}

void QBSFSymbolPickerModel::refilter() {
    setSymbols(filteredSymbols());
}

void QBSFSymbolPickerModel::setSymbols(QStringList symbols) {
    if (symbols_ == symbols) {
        return;
    }
    symbols_ = std::move(symbols);
    Q_EMIT symbolsChanged();
}

void QBSFSymbolPickerModel::applyLoadedSymbols(QStringList names) {
    allSymbols_ = std::move(names);
    // The flag changes before the visible list does, so a slot of `isLoadingChanged` finds
    // `allSymbols` filled but `symbols` not yet updated. Text typed during the load takes effect
    // in the refilter.
    isLoading_ = false;
    Q_EMIT isLoadingChanged(false);
    refilter();
}

QStringList QBSFSymbolPickerModel::loadSymbolNames() {
    return scanSymbolNames(QBFilterIconRenderer::themeSearchPaths(), QIcon::themeName());
}

QStringList QBSFSymbolPickerModel::scanSymbolNames(const QStringList& searchPaths, const QString& themeName) {
    // The theme, the themes it inherits (breadth first), then Adwaita and hicolor, each once.
    QStringList themes;
    QStringList queue;
    if (isSafeThemeName(themeName)) {
        queue.append(themeName);
    }
    QHash<QString, ThemeIndex> indexes;
    // Parents join the end of `pending`, which makes the walk breadth first. `themes` is shared by
    // both calls below, so a fallback already inherited keeps its earlier place.
    auto visit = [&](QStringList pending) {
        while (!pending.isEmpty()) {
            const QString theme = pending.takeFirst();
            // Each theme once (a theme may inherit itself), and only so many: inheritance is no tree
            // to walk without end.
            if (!isSafeThemeName(theme) || themes.contains(theme) ||
                themes.size() >= QBFilterIconRenderer::kMaximumThemes) {
                continue;
            }
            const auto index = findThemeIndex(searchPaths, theme);
            // A theme without a readable index contributes neither icons nor parents, and doesn't
            // count towards the limit.
            if (!index) {
                continue;
            }
            themes.append(theme);
            indexes.insert(theme, *index);
            pending.append(index->inherits);
        }
    };
    visit(queue);
    visit({QString::fromLatin1(QBFilterIconRenderer::kFallbackThemeName), QStringLiteral("hicolor")});

    // The same icon usually exists in several sizes and themes; only its first occurrence is kept.
    QSet<QString> seen;
    QStringList names;
    for (const QString& theme : themes) {
        const ThemeIndex& index = indexes[theme];
        // All search paths are visited, since the index may lie under one path and further icons
        // under another.
        for (const QString& base : searchPaths) {
            const QDir themeDir(QDir(base).filePath(theme));
            if (!themeDir.exists()) {
                continue;
            }
            for (const QString& directory : index.directories) {
                const QDir dir(themeDir.filePath(directory));
                const QStringList files = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
                for (const QString& file : files) {
                    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
                    // "go-up-symbolic.svg" gives "go-up-symbolic". A dot at position 0 starts a
                    // hidden file's name and is not cut.
                    const QString name = dot > 0 ? file.left(dot) : file;
                    if (name.endsWith(kSymbolicSuffix) && !seen.contains(name)) {
                        seen.insert(name);
                        names.append(name);
                    }
                }
            }
        }
    }
    sortSymbolNames(names);
    return names;
}

void QBSFSymbolPickerModel::sortSymbolNames(QStringList& names) {
    // Qt ignores the numeric mode in the C locale, so an unnamed locale sorts as English.
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English);
    }
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "level-2" before "level-10". Names differing only in case compare equal
    // and keep their scan order.
    std::stable_sort(names.begin(), names.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

void QBSFSymbolPickerModel::setLoaderForTesting(Loader loader) {
    std::lock_guard lock(loaderMutex());
    // Models created earlier already hold their own copy and are not affected.
    loaderOverride() = std::move(loader);
}

}  // namespace quenbrook
