#include "model/QBFilterIconRenderer.h"

#include "FilterIconPaths.h"
#include "kit/logging/Log.h"
#include "model/FilterIconAssetStore.h"
#include "model/FilterIconDescriptor.h"
#include "platform/files/RegularFile.h"
#include "platform/foundation/MemoryCache.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quenbrook {

namespace {

struct RenderedIcon {
    QImage image;
    bool isTemplate = false;
};

platform::MemoryCache<QString, RenderedIcon>& iconCache() {
    static platform::MemoryCache<QString, RenderedIcon> cache(QBFilterIconRenderer::kCacheCountLimit);
    return cache;
}

std::atomic<std::uint64_t> renderCount{0};

std::mutex assetOverrideMutex;
QString assetOverride;

// Legacy icon names and the symbols that stand in for them when the artwork is missing.
struct LegacyRow {
    const char* legacyName;
    const char* symbolName;
};
constexpr LegacyRow kLegacyTable[] = {
    {"c-all", "tray.full"},
    {"c-app", "app.specular"},
    {"c-documents", "text.document"},
    {"c-download", "square.and.arrow.down"},
    {"c-flag", "flag.fill"},
    {"c-folder", "folder"},
    {"c-image", "photo"},
    {"c-movies", "movieclapper"},
    {"c-music", "music.note"},
};

// The symbol names this program writes itself, drawn from the icon theme or (names starting with
// ":") from our own artwork compiled into the program.
struct SymbolRow {
    const char* symbolName;
    const char* source;
};
constexpr SymbolRow kSymbolTable[] = {
    {"tray.full", ":c-all"},
    {"app.specular", "view-app-grid-symbolic"},
    {"text.document", "x-office-document-symbolic"},
    {"square.and.arrow.down", "document-save-symbolic"},
    {"flag.fill", ":c-flag"},
    {"folder", "folder-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"movieclapper", "video-x-generic-symbolic"},
    {"music.note", "audio-x-generic-symbolic"},
    // Web items without a favicon, and the badge of web items whose browser is unknown.
    {"NSNetwork", "network-workgroup"},
    {"link.circle.fill", "emblem-symbolic-link"},
    // The item rows: their buttons, location badges and icon placeholders.
    {"flag", ":flag-outline"},
    {"link", "insert-link-symbolic"},
    {"globe", "web-browser-symbolic"},
    {"icloud", ":cloud-outline"},
    {"externaldrive", "drive-harddisk-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"doc.text.magnifyingglass", "edit-find-symbolic"},
    // The favorites panel's empty state.
    {"star", "starred-symbolic"},
    // The product menu's entries and the controls bar's stand-ins.
    {"folder.badge.gearshape", "folder-symbolic"},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"play.fill", "media-playback-start-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"info.circle", "help-about-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"arrow.triangle.2.circlepath", "view-refresh-symbolic"},
    {"book", "accessories-dictionary-symbolic"},
    {"lifepreserver", "help-browser-symbolic"},
    {"bubble.left.and.bubble.right", "user-available-symbolic"},
    {"envelope", "mail-unread-symbolic"},
    {"power", "system-shutdown-symbolic"},
    {"questionmark", "dialog-question-symbolic"},
    {"app", "application-x-executable-symbolic"},
    // The main window's toolbar and the settings window's tabs.
    {"sidebar.left", "sidebar-show-symbolic"},
    {"sidebar.right", "sidebar-show-right-symbolic"},
    {"paintbrush", "applications-graphics-symbolic"},
    {"lock", "changes-prevent-symbolic"},
    // Filters without an icon of their own, in the sidebar and on their drag image.
    {"line.3.horizontal.decrease.circle", "view-sort-descending-symbolic"},
    // The icon pickers' search bars and the emoji picker's category bar ("flag" is the row above).
    {"magnifyingglass", "edit-find-symbolic"},
    {"xmark.circle.fill", "edit-clear-symbolic"},
    {"clock", "emoji-recent-symbolic"},
    {"face.smiling", "emoji-people-symbolic"},
    {"leaf", "emoji-nature-symbolic"},
    {"fork.knife", "emoji-food-symbolic"},
    {"figure.walk", "emoji-activities-symbolic"},
    {"airplane", "emoji-travel-symbolic"},
    {"lightbulb", "emoji-objects-symbolic"},
    {"number", "emoji-symbols-symbolic"},
    // The connect-tools rows, the extension banner and the feature tips.
    {"checkmark.circle.fill", "emblem-ok-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"star.fill", "starred-symbolic"},
    // The onboarding sheet.
    {"clock.arrow.circlepath", "document-open-recent-symbolic"},
    {"macwindow", "focus-windows-symbolic"},
    {"folder.fill", "folder-symbolic"},
    {"folder.badge.plus", "folder-new-symbolic"},
    {"arrow.up.forward", "go-next-symbolic"},
};

const QString kCompiledArtwork = QStringLiteral(":/filter-icons");

QString key(QLatin1StringView text) {
    return text;
}
QString key(const char* text) {
    return QString::fromLatin1(text);
}

QString cacheKey(QLatin1StringView kind, const QString& value) {
    return key(kind) + QLatin1Char(':') + value;
}
QString cacheKey(const char* kind, const QString& value) {
    return key(kind) + QLatin1Char(':') + value;
}

// A name that can only mean a file directly inside the artwork folder.
bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

QString artworkDrawingDirectory() {
    std::lock_guard lock(assetOverrideMutex);
    return assetOverride.isEmpty() ? kCompiledArtwork : assetOverride;
}

// The artwork file of that name in the folder, or an empty string.
QString artworkFile(const QString& directory, const QString& name) {
    if (!isPlainName(name)) {
        return {};
    }
    const QString path = directory + QLatin1Char('/') + name + QStringLiteral(".svg");
    return QFileInfo(path).isFile() ? path : QString();
}

QIcon themeIcon(const QString& name) {
    QBFilterIconRenderer::prepareIconTheme();
    if (name.isEmpty() || !platform::ThemeIcons::has(name)) {
        return {};
    }
    return platform::ThemeIcons::icon(name);
}

qreal outputPixelRatio() {
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

QImage transparentImage(const QSize& pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The smallest rectangle holding every pixel whose alpha exceeds 5 of 255; the whole image when none.
QRect visibleBounds(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int left = pixels.width(), right = -1, top = pixels.height(), bottom = -1;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (qAlpha(line[x]) > 5) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return pixels.rect();
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The source fitted into a square box centred on a square canvas.
QImage renderFitted(const QImage& source, int canvasPixels, int boxPixels) {
    QImage canvas = transparentImage(QSize(canvasPixels, canvasPixels));
    const QSizeF size = source.deviceIndependentSize();
    QSizeF fitted(boxPixels, boxPixels);
    if (size.width() > 0 && size.height() > 0 && size.width() != size.height()) {
        fitted = size.width() > size.height() ? QSizeF(boxPixels, boxPixels * size.height() / size.width())
                                              : QSizeF(boxPixels * size.width() / size.height(), boxPixels);
    }
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPointF origin((canvasPixels - fitted.width()) / 2, (canvasPixels - fitted.height()) / 2);
    painter.drawImage(QRectF(origin, fitted), source);
    return canvas;
}

QIcon makeIcon(const RenderedIcon& rendered) {
    QIcon icon(QPixmap::fromImage(rendered.image));
    icon.setIsMask(rendered.isTemplate);
    return icon;
}

QIcon remember(const QString& cacheKey, const QImage& source, bool isTemplate) {
    RenderedIcon rendered{QBFilterIconRenderer::normalizedImage(source, outputPixelRatio()), isTemplate};
    ++renderCount;
    iconCache().setObject(cacheKey, rendered);
    return makeIcon(rendered);
}

QIcon cachedIcon(const QString& cacheKey) {
    if (auto rendered = iconCache().object(cacheKey)) {
        return makeIcon(*rendered);
    }
    return {};
}

// The system-symbol stand-in: a theme icon, or our own artwork for the names the theme lacks.
QIcon symbolSource(const QString& name) {
    for (const SymbolRow& row : kSymbolTable) {
        if (name == QLatin1String(row.symbolName)) {
            const QString source = key(row.source);
            if (source.startsWith(QLatin1Char(':'))) {
                const QString file = artworkFile(kCompiledArtwork, source.mid(1));
                return file.isEmpty() ? QIcon() : QIcon(file);
            }
            return themeIcon(source);
        }
    }
    return themeIcon(name);
}

}  // namespace

namespace {

// Qt reads the index.theme of every theme it uses itself, whatever is there: a named pipe holds the
// thread that first asks for an icon for good, an endless device or a huge file for long. Every index
// of the themes in use (followed through "Inherits", a bounded number of themes) is looked at first,
// without blocking; a search folder where one is no regular file or too large is left out.
QBFilterIconRenderer::ThemeFolders checkThemeFolders(
    const QStringList& paths, QStringList themes, const QBFilterIconRenderer::ThemeIndexReader& readIndex) {
    QBFilterIconRenderer::ThemeFolders result;
    result.paths = paths;
    QStringList seen;
    while (!themes.isEmpty() && seen.size() < QBFilterIconRenderer::kMaximumThemes) {
        const QString theme = themes.takeFirst();
        if (theme.isEmpty() || theme.contains(QLatin1Char('/')) || theme.startsWith(QLatin1Char('.')) ||
            seen.contains(theme)) {
            continue;
        }
        seen.append(theme);
        bool inheritsRead = false;
        for (const QString& path : paths) {
            if (!result.paths.contains(path)) {
                continue;
            }
            const QString index = QDir(path).filePath(theme + QStringLiteral("/index.theme"));
            QString refusal;
            const std::optional<QByteArray> bytes = readIndex(index, &refusal);
            if (!refusal.isEmpty()) {
                result.refused.append(QStringLiteral("%1 %2").arg(index, refusal));
                result.paths.removeAll(path);
                continue;
            }
            // Qt follows the first index it finds.
            if (!bytes || inheritsRead) {
                continue;
            }
            inheritsRead = true;
            for (const QByteArray& line : bytes->split('\n')) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.startsWith("Inherits")) {
                    const qsizetype equals = trimmed.indexOf('=');
                    if (equals > 0 && trimmed.left(equals).trimmed() == "Inherits") {
                        for (const QByteArray& name : trimmed.mid(equals + 1).split(',')) {
                            themes.append(QString::fromUtf8(name.trimmed()));
                        }
                    }
                }
            }
        }
    }
    return result;
}

std::optional<QByteArray> readThemeIndex(const QString& path, QString* refusal) {
    platform::RegularFile::Read read =
        platform::RegularFile::read(path, QBFilterIconRenderer::kMaximumThemeIndexBytes);
    if (read.missing) {
        return std::nullopt;
    }
    if (!read.ok()) {
        *refusal = read.refusal;
        return std::nullopt;
    }
    return std::move(read.bytes);
}

// The names Qt's own widgets ask the icon theme for: the style's standard icons, the message boxes',
// the dialogs' and the text fields' context menus. An icon folder without a theme cache that holds
// none of them (nor a shortening of one) is left out of Qt's own search paths: Qt would check every
// icon folder of it for each of these names on the main thread and find nothing.
const QStringList& qtOwnIconNames() {
    static const QStringList names{
        QStringLiteral("edit-clear-locationbar-rtl"),
        QStringLiteral("edit-clear-locationbar-ltr"),
        QStringLiteral("edit-clear"),
        QStringLiteral("dialog-information"),
        QStringLiteral("dialog-warning"),
        QStringLiteral("dialog-error"),
        QStringLiteral("dialog-question"),
        QStringLiteral("dialog-ok"),
        QStringLiteral("dialog-ok-apply"),
        QStringLiteral("dialog-cancel"),
        QStringLiteral("dialog-close"),
        QStringLiteral("document-save"),
        QStringLiteral("document-save-as"),
        QStringLiteral("document-open"),
        QStringLiteral("document-new"),
        QStringLiteral("document-revert"),
        QStringLiteral("edit-delete"),
        QStringLiteral("edit-undo"),
        QStringLiteral("edit-redo"),
        QStringLiteral("edit-cut"),
        QStringLiteral("edit-copy"),
        QStringLiteral("edit-paste"),
        QStringLiteral("edit-select-all"),
        QStringLiteral("help-contents"),
        QStringLiteral("window-close"),
        QStringLiteral("window-minimize"),
        QStringLiteral("window-maximize"),
        QStringLiteral("window-restore"),
        QStringLiteral("window-new"),
        QStringLiteral("view-restore"),
        QStringLiteral("view-refresh"),
        QStringLiteral("process-stop"),
        QStringLiteral("view-list-details"),
        QStringLiteral("view-list-icons"),
        QStringLiteral("go-up"),
        QStringLiteral("go-down"),
        QStringLiteral("go-next"),
        QStringLiteral("go-previous"),
        QStringLiteral("go-home"),
        QStringLiteral("go-first"),
        QStringLiteral("go-last"),
        QStringLiteral("folder"),
        QStringLiteral("folder-open"),
        QStringLiteral("folder-new"),
        QStringLiteral("inode-directory"),
        QStringLiteral("user-home"),
        QStringLiteral("user-desktop"),
        QStringLiteral("user-trash"),
        QStringLiteral("computer"),
        QStringLiteral("drive-harddisk"),
        QStringLiteral("drive-removable-media"),
        QStringLiteral("drive-optical"),
        QStringLiteral("media-optical"),
        QStringLiteral("media-floppy"),
        QStringLiteral("network-workgroup"),
        QStringLiteral("text-x-generic"),
        QStringLiteral("unknown"),
        QStringLiteral("application-x-executable"),
        QStringLiteral("emblem-symbolic-link"),
        QStringLiteral("media-playback-start"),
        QStringLiteral("media-playback-pause"),
        QStringLiteral("media-playback-stop"),
        QStringLiteral("media-seek-forward"),
        QStringLiteral("media-seek-backward"),
        QStringLiteral("media-skip-forward"),
        QStringLiteral("media-skip-backward"),
        QStringLiteral("audio-volume-medium"),
        QStringLiteral("audio-volume-high"),
        QStringLiteral("audio-volume-muted"),
        QStringLiteral("list-add"),
        QStringLiteral("list-remove"),
        QStringLiteral("system-run"),
        QStringLiteral("application-exit"),
    };
    return names;
}

std::mutex& backgroundCheckMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<QBFilterIconRenderer::ThemeFolderCheck>& backgroundCheck() {
    static std::optional<QBFilterIconRenderer::ThemeFolderCheck> check;
    return check;
}

}  // namespace

struct QBFilterIconRenderer::ThemeFolderCheck::State {
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<ThemeFolders> answer;
};

std::optional<QBFilterIconRenderer::ThemeFolders> QBFilterIconRenderer::ThemeFolderCheck::wait(
    int milliseconds) {
    if (!state_) {
        return std::nullopt;
    }
    std::unique_lock lock(state_->mutex);
    state_->ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return state_->answer.has_value(); });
    return state_->answer;
}

QBFilterIconRenderer::ThemeFolderCheck QBFilterIconRenderer::startThemeFolderCheck(
    const QStringList& paths, const QStringList& themes, ThemeIndexReader readIndex,
    std::optional<platform::ThemeIconIndex::Configuration> indexConfiguration) {
    ThemeFolderCheck check;
    check.state_ = std::make_shared<ThemeFolderCheck::State>();
    if (!readIndex) {
        readIndex = readThemeIndex;
    }
    // A thread of its own, not the shared pool: a read held by a slow disk holds nothing else, and the
    // thread ends with the check (or with the process).
    std::thread([state = check.state_, paths, themes, readIndex = std::move(readIndex),
                 indexConfiguration = std::move(indexConfiguration)]() mutable {
        ThemeFolders folders = checkThemeFolders(paths, themes, readIndex);
        if (indexConfiguration) {
            indexConfiguration->searchPaths = folders.paths;
            // Asked here: the question loads Qt's image plugins.
            indexConfiguration->supportsSvg = QImageReader::supportedImageFormats().contains("svg");
            folders.index = platform::ThemeIconIndex::build(*indexConfiguration);
        }
        {
            std::lock_guard lock(state->mutex);
            state->answer = std::move(folders);
        }
        state->ended.notify_all();
    }).detach();
    return check;
}

void QBFilterIconRenderer::checkIconThemeInBackground() {
    std::lock_guard lock(backgroundCheckMutex());
    if (backgroundCheck()) {
        return;
    }
    QStringList paths = QIcon::themeSearchPaths();
    QStringList dataDirs = qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (dataDirs.isEmpty()) {
        dataDirs = {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")};
    }
    dataDirs.prepend(platform::Paths::dataHome());
    for (const QString& dir : dataDirs) {
        const QString icons = dir + QStringLiteral("/icons");
        if (!paths.contains(icons)) {
            paths.append(icons);
        }
    }
    // Without a desktop (headless, offscreen) there is no theme at all, and Qt then consults no
    // fallback either.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(key(kFallbackThemeName));
    }
    platform::ThemeIconIndex::Configuration index;
    index.themeName = QIcon::themeName();
    index.fallbackThemeName = key(kFallbackThemeName);
    index.fallbackSearchPaths = QIcon::fallbackSearchPaths();
    backgroundCheck() = startThemeFolderCheck(
        paths, {QIcon::themeName(), key(kFallbackThemeName), QStringLiteral("hicolor")}, {}, index);
}

void QBFilterIconRenderer::prepareIconTheme() {
    static std::once_flag once;
    std::call_once(once, [] {
        checkIconThemeInBackground();
        std::optional<ThemeFolderCheck> check;
        {
            std::lock_guard lock(backgroundCheckMutex());
            check = backgroundCheck();
        }
        QStringList paths;
        std::shared_ptr<const platform::ThemeIconIndex> index;
        if (const std::optional<ThemeFolders> folders = check->wait(kThemeCheckWaitMilliseconds)) {
            paths = folders->paths;
            index = folders->index;
            for (const QString& reason : folders->refused) {
                QB_LOG_WARN(QStringLiteral("[Icons] %1; the icon folder holding it is not used").arg(reason));
            }
        } else {
            // Only the icons compiled into the program: no folder of the disk was shown to be readable.
            for (const QString& path : QIcon::themeSearchPaths()) {
                if (path.startsWith(QLatin1Char(':'))) {
                    paths.append(path);
                }
            }
            QB_LOG_WARN(QStringLiteral("[Icons] the icon folders were not read within %1 ms; their icons are "
                                       "not used")
                            .arg(kThemeCheckWaitMilliseconds));
        }
        QIcon::setThemeSearchPaths(index ? index->searchPathsForQt(qtOwnIconNames()) : paths);
        QIcon::setFallbackThemeName(key(kFallbackThemeName));
        // The theme icons of the program are found in the index from now on: Qt's own lookup checks
        // for each name in every icon folder of a theme folder without a cache, on this thread.
        platform::ThemeIconIndex::setShared(std::move(index));
    });
}

QStringList QBFilterIconRenderer::themeSearchPaths() {
    prepareIconTheme();
    if (const std::shared_ptr<const platform::ThemeIconIndex> index = platform::ThemeIconIndex::shared()) {
        return index->configuration().searchPaths;
    }
    return QIcon::themeSearchPaths();
}

QIcon QBFilterIconRenderer::iconForDescriptor(const QVariantMap& descriptor, const QString& legacyIconName,
                                              const QString& accessibilityDescription) {
    QIcon icon = resolvedDescriptorIcon(descriptor, accessibilityDescription);
    return icon.isNull() ? legacyIconWithName(legacyIconName, accessibilityDescription) : icon;
}

QIcon QBFilterIconRenderer::resolvedDescriptorIcon(const QVariantMap& descriptor,
                                                   const QString& accessibilityDescription) {
    const QString kind = descriptor.value(key(FilterIconDescriptor::kKindKey)).toString();
    const QString value = descriptor.value(key(FilterIconDescriptor::kValueKey)).toString();
    if (kind == QLatin1String(FilterIconDescriptor::kKindBuiltIn)) {
        return builtInIconWithName(value);
    }
    if (kind == QLatin1String(FilterIconDescriptor::kKindSFSymbol)) {
        return symbolImageWithName(value, accessibilityDescription);
    }
    if (kind == QLatin1String(FilterIconDescriptor::kKindEmoji)) {
        return emojiImageWithString(value);
    }
    if (kind == QLatin1String(FilterIconDescriptor::kKindImage)) {
        return imageIconWithAssetIdentifier(
            value, descriptor.value(key(FilterIconDescriptor::kRenderingModeKey)).toString());
    }
    return {};
}

QIcon QBFilterIconRenderer::legacyIconWithName(const QString& name, const QString& accessibilityDescription) {
    QIcon icon = builtInIconWithName(name);
    if (icon.isNull()) {
        icon = symbolImageWithName(name, accessibilityDescription);
    }
    if (icon.isNull() && !name.isEmpty()) {
        icon = symbolImageWithName(symbolForLegacyIconName(name), accessibilityDescription);
    }
    if (icon.isNull()) {
        icon = builtInIconWithName(key(kFallbackIconName));
    }
    return icon;
}

QIcon QBFilterIconRenderer::builtInIconWithName(const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    const QString file = artworkFile(artworkDrawingDirectory(), name);
    QIcon icon = file.isEmpty() ? themeIcon(name) : QIcon(file);
    return copyOfImage(icon, true);
}

QIcon QBFilterIconRenderer::copyOfImage(const QIcon& image, bool isTemplate) {
    if (image.isNull()) {
        return {};
    }
    QIcon copy = image;
    copy.setIsMask(isTemplate);
    return copy;
}

QIcon QBFilterIconRenderer::symbolImageWithName(const QString& name,
                                                const QString& accessibilityDescription) {
    Q_UNUSED(accessibilityDescription)
    if (name.isEmpty()) {
        return {};
    }
    const QString cacheKeyText = cacheKey(FilterIconDescriptor::kKindSFSymbol, name);
    if (QIcon cached = cachedIcon(cacheKeyText); !cached.isNull()) {
        return cached;
    }
    QIcon source = symbolSource(name);
    if (source.isNull()) {
        return {};
    }
    // Some themes offer one 512-pixel file for every size above 56. Qt keeps the whole picture read
    // from it twice: in the theme icon's engine, which its cache of theme icons holds for the life of
    // the program, and in the pixmap cache under the file's name. Drawn from a copy of our own, the
    // engine's reference goes with the copy; the pixmap cache is emptied once the image is drawn
    // (it only spares Qt reading files again). The rendered image is cached below.
    source.detach();
    const QImage image = source.pixmap(QSize(kSymbolPixelSize, kSymbolPixelSize), 1.0).toImage();
    source = QIcon();
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
        QPixmapCache::clear();
    }
    if (image.isNull()) {
        return {};
    }
    return remember(cacheKeyText, image, true);
}

QIcon QBFilterIconRenderer::emojiImageWithString(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    const QString cacheKeyText = cacheKey(FilterIconDescriptor::kKindEmoji, text);
    if (QIcon cached = cachedIcon(cacheKeyText); !cached.isNull()) {
        return cached;
    }
    QFont font(key(kEmojiFontFamily));
    font.setPixelSize(kEmojiPixelSize);
    const QFontMetricsF metrics(font);
    const QSizeF textSize = metrics.size(0, text);
    const int width = std::max(kCanvasPixels, int(std::ceil(textSize.width())));
    QImage canvas = transparentImage(QSize(width, kCanvasPixels));
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        const QRectF textRect(0, (kCanvasPixels - textSize.height()) / 2, width, textSize.height());
        painter.drawText(textRect, Qt::AlignCenter, text);
    }
    return remember(cacheKeyText, canvas, false);
}

QIcon QBFilterIconRenderer::imageIconWithAssetIdentifier(const QString& identifier,
                                                         const QString& renderingMode) {
    if (identifier.isEmpty()) {
        return {};
    }
    const QString mode = FilterIconDescriptor::normalizedRenderingMode(renderingMode);
    const QString cacheKeyText =
        cacheKey(FilterIconDescriptor::kKindImage, identifier + QLatin1Char('|') + mode);
    if (QIcon cached = cachedIcon(cacheKeyText); !cached.isNull()) {
        return cached;
    }
    const QImage image = FilterIconAssetStore::imageForAssetIdentifier(identifier);
    if (image.isNull()) {
        return {};
    }
    return remember(cacheKeyText, image, mode == QLatin1String(FilterIconDescriptor::kRenderingModeTemplate));
}

QIcon QBFilterIconRenderer::generatedIconImageFromImage(const QImage& image, bool templateRendering) {
    return makeIcon(RenderedIcon{normalizedImage(image, outputPixelRatio()), templateRendering});
}

QImage QBFilterIconRenderer::normalizedImage(const QImage& source, qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const QSize outputPixels(int(std::lround(kIconPointSize * ratio)),
                             int(std::lround(kIconPointSize * ratio)));

    // Fit the source into a large canvas, then keep only what is visible (with a small margin).
    const QImage canvas = renderFitted(source, kCanvasPixels, kSourceBoxPixels);
    const QRect bounds = visibleBounds(canvas).adjusted(-2, -2, 2, 2).intersected(canvas.rect());

    // Scale the visible part to 32 points by its own aspect ratio, centred.
    const qreal point = kIconPointSize;
    QSizeF fitted(point, point);
    if (bounds.width() > bounds.height()) {
        fitted = QSizeF(point, point * bounds.height() / bounds.width());
    } else if (bounds.height() > bounds.width()) {
        fitted = QSizeF(point * bounds.width() / bounds.height(), point);
    }
    QImage normalized = transparentImage(outputPixels);
    normalized.setDevicePixelRatio(ratio);
    {
        QPainter painter(&normalized);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF target(QPointF((point - fitted.width()) / 2, (point - fitted.height()) / 2), fitted);
        painter.drawImage(target, canvas, bounds);
    }

    // Check the optical centre at 32 pixels and move the drawing by half the margin difference.
    const QImage check = renderFitted(normalized, kIconPointSize, kIconPointSize);
    const QRect visible = visibleBounds(check);
    if (!visible.isEmpty()) {
        const qreal leftMargin = visible.left();
        const qreal rightMargin = kIconPointSize - 1 - visible.right();
        const qreal topMargin = visible.top();
        const qreal bottomMargin = kIconPointSize - 1 - visible.bottom();
        const qreal offsetX = (rightMargin - leftMargin) / 2;
        const qreal offsetUp = (topMargin - bottomMargin) / 2;
        if (std::abs(offsetX) >= 0.01 || std::abs(offsetUp) >= 0.01) {
            QImage moved = transparentImage(outputPixels);
            moved.setDevicePixelRatio(ratio);
            QPainter painter(&moved);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QPointF(offsetX, -offsetUp), normalized);
            painter.end();
            normalized = moved;
        }
    }
    return normalized;
}

QUrl QBFilterIconRenderer::iconURLForDescriptor(const QVariantMap& descriptor,
                                                const QString& legacyIconName) {
    const QString directory = builtInAssetFileDirectory();
    auto artworkURL = [&directory](const QString& name) {
        const QString file = artworkFile(directory, name);
        return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
    };
    if (!descriptor.isEmpty()) {
        const QString kind = descriptor.value(key(FilterIconDescriptor::kKindKey)).toString();
        const QString value = descriptor.value(key(FilterIconDescriptor::kValueKey)).toString();
        if (kind == QLatin1String(FilterIconDescriptor::kKindBuiltIn)) {
            if (QUrl url = artworkURL(value); url.isValid()) {
                return url;
            }
        } else if (kind == QLatin1String(FilterIconDescriptor::kKindImage)) {
            const QUrl url = FilterIconAssetStore::assetURLForAssetIdentifier(value);
            return url.isValid() && QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
        } else if (kind == QLatin1String(FilterIconDescriptor::kKindSFSymbol)) {
            const QString legacy = legacyIconNameForSymbol(value);
            return legacy.isEmpty() ? QUrl() : artworkURL(legacy);
        } else {
            return {};
        }
    }
    if (legacyIconName.isEmpty()) {
        return {};
    }
    if (QUrl url = artworkURL(legacyIconName); url.isValid()) {
        return url;
    }
    const QString legacy = legacyIconNameForSymbol(legacyIconName);
    return legacy.isEmpty() ? QUrl() : artworkURL(legacy);
}

QString QBFilterIconRenderer::symbolForLegacyIconName(const QString& legacyName) {
    for (const LegacyRow& row : kLegacyTable) {
        if (legacyName == QLatin1String(row.legacyName)) {
            return key(row.symbolName);
        }
    }
    return {};
}

QString QBFilterIconRenderer::legacyIconNameForSymbol(const QString& symbolName) {
    static const QHash<QString, QString> reverse = [] {
        QHash<QString, QString> table;
        for (const LegacyRow& row : kLegacyTable) {
            table.insert(key(row.symbolName), key(row.legacyName));
        }
        return table;
    }();
    return reverse.value(symbolName);
}

QStringList QBFilterIconRenderer::builtInIconNames() {
    QStringList names;
    const QStringList files =
        QDir(artworkDrawingDirectory()).entryList({QStringLiteral("c-*.svg")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        names.append(QFileInfo(file).completeBaseName());
    }
    return names;
}

int QBFilterIconRenderer::cachedIconCount() {
    return iconCache().count();
}

bool QBFilterIconRenderer::hasCachedIcon(const QString& key) {
    return iconCache().contains(key);
}

void QBFilterIconRenderer::removeAllCachedIcons() {
    iconCache().removeAll();
}

std::uint64_t QBFilterIconRenderer::renderedIconCount() {
    return renderCount.load();
}

void QBFilterIconRenderer::setBuiltInAssetDirectoryOverride(const QString& directory) {
    std::lock_guard lock(assetOverrideMutex);
    assetOverride = directory;
}

QString QBFilterIconRenderer::builtInAssetFileDirectory() {
    {
        std::lock_guard lock(assetOverrideMutex);
        if (!assetOverride.isEmpty()) {
            return assetOverride;
        }
    }
    // Installed beside the program (<prefix>/bin and <prefix>/share/quenbrook/filter-icons); a program run
    // from the build tree answers the artwork in the source tree.
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .absoluteFilePath(QStringLiteral(QB_INSTALLED_FILTER_ICONS_REL));
    if (QFileInfo(installed).isDir()) {
        return QDir::cleanPath(installed);
    }
    return QStringLiteral(QB_SOURCE_FILTER_ICONS_DIR);
}

}  // namespace quenbrook
