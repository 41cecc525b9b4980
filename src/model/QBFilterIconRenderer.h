#pragma once

#include "platform/graphics/ThemeIconIndex.h"

#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// Turns a filter icon descriptor ({"kind", "value", "renderingMode"}) or a legacy icon name into an icon
// of one size and optical weight. Symbols, emoji and stored images are normalised to 32 x 32 points
// (32 x device-pixel-ratio pixels, ratio set) and kept in one process-wide cache of 256 entries; built-in
// artwork is scalable SVG drawn as it is. The template flag travels as `QIcon::isMask()`.
//
// "sfSymbol" values are icon names: the system-symbol names this program writes itself map to a theme
// icon or to our own artwork; any other value is looked up in the icon theme as it is.
//
// Rendering runs on the main thread; the cache may be read from any thread. Qt icons carry no
// accessibility description: the widget that shows the icon takes the accessible name, so the
// description parameters are accepted and not stored.
class QBFilterIconRenderer {
  public:
    static constexpr int kIconPointSize = 32;
    static constexpr int kCanvasPixels = 128;
    static constexpr int kSourceBoxPixels = 120;
    static constexpr int kSymbolPixelSize = 96;
    static constexpr int kEmojiPixelSize = 112;
    static constexpr int kCacheCountLimit = 256;
    static constexpr const char* kEmojiFontFamily = "Noto Color Emoji";
    static constexpr const char* kFallbackIconName = "c-flag";
    static constexpr const char* kFallbackThemeName = "Adwaita";
    // A theme's index.theme larger than this is no theme index; at most this many themes are followed
    // through "Inherits".
    static constexpr qint64 kMaximumThemeIndexBytes = 1024 * 1024;
    static constexpr int kMaximumThemes = 16;

    // The descriptor's icon, else the legacy name's.
    static QIcon iconForDescriptor(const QVariantMap& descriptor, const QString& legacyIconName,
                                   const QString& accessibilityDescription);
    static QIcon resolvedDescriptorIcon(const QVariantMap& descriptor,
                                        const QString& accessibilityDescription);
    // Built-in artwork, then the symbol of that name, then the legacy table's symbol, then "c-flag".
    static QIcon legacyIconWithName(const QString& name, const QString& accessibilityDescription);
    // Our artwork of that name (else a theme icon of that name) as a template icon; null when none.
    static QIcon builtInIconWithName(const QString& name);
    static QIcon copyOfImage(const QIcon& image, bool isTemplate);
    static QIcon symbolImageWithName(const QString& name, const QString& accessibilityDescription);
    static QIcon emojiImageWithString(const QString& text);
    static QIcon imageIconWithAssetIdentifier(const QString& identifier, const QString& renderingMode);
    // Normalised and not cached: the icon editors' previews.
    static QIcon generatedIconImageFromImage(const QImage& image, bool templateRendering);

    // The file URL of an icon's image, or an empty URL.
    static QUrl iconURLForDescriptor(const QVariantMap& descriptor, const QString& legacyIconName);

    // The legacy table: "c-music" -> "music.note" and back; empty when the name is not in it.
    static QString symbolForLegacyIconName(const QString& legacyName);
    static QString legacyIconNameForSymbol(const QString& symbolName);

    // Names of our "c-" artwork, sorted.
    static QStringList builtInIconNames();

    // The normalising pipeline itself: a 32-point image at the given device pixel ratio.
    static QImage normalizedImage(const QImage& source, qreal devicePixelRatio);

    // The cache, by key ("emoji:<text>", "sfSymbol:<name>", "image:<identifier>|<mode>").
    static int cachedIconCount();
    static bool hasCachedIcon(const QString& key);
    static void removeAllCachedIcons();
    // How many icons were drawn afresh for the cache (its misses that produced an image).
    static std::uint64_t renderedIconCount();

    // Where the built-in artwork is read from, both for drawing and for URLs. Empty restores our own.
    static void setBuiltInAssetDirectoryOverride(const QString& directory);
    // The folder of the artwork files: the installed copy beside the program, else the source tree's.
    static QString builtInAssetFileDirectory();

    // Adds the system icon folders to Qt's search path and makes Adwaita the fallback theme (and the theme
    // itself where the desktop names none), and shares the index of those themes that the program's theme
    // icons are found in (`platform::ThemeIcons`). Runs once, before the first theme lookup; later calls
    // do nothing.
    // The folders' theme indexes are read by the check below, never on the calling thread: it waits for
    // that check at most kThemeCheckWaitMilliseconds, and past that uses no icon folder of the disk.
    static void prepareIconTheme();
    // The icon folders the program's theme icons are found in (after prepareIconTheme): every folder
    // the check kept. Qt's own lookups (the style's and the standard dialogs' icons) are given only
    // those where Qt can find one of the names it asks for, or can find names cheaply.
    static QStringList themeSearchPaths();
    // Starts that check on a thread of its own (once; main() does it at start-up, long before the first
    // window wants an icon). Call on the main thread: it reads Qt's theme name and search paths.
    static void checkIconThemeInBackground();
    static constexpr int kThemeCheckWaitMilliseconds = 5000;

    // The check itself: each theme's index.theme in each search folder (followed through "Inherits"), read
    // by `readIndex` as a regular file of at most kMaximumThemeIndexBytes; the folders Qt may use and,
    // in words, why any other was left out; with an index configuration, the index of the themes in
    // the folders kept, read on the same thread.
    struct ThemeFolders {
        QStringList paths;
        QStringList refused;
        std::shared_ptr<const platform::ThemeIconIndex> index;
    };
    using ThemeIndexReader = std::function<std::optional<QByteArray>(const QString& path, QString* refusal)>;
    class ThemeFolderCheck {
      public:
        // The answer once the check has ended, waiting at most `milliseconds` for it; none before.
        std::optional<ThemeFolders> wait(int milliseconds);

      private:
        friend class QBFilterIconRenderer;
        struct State;
        std::shared_ptr<State> state_;
    };
    // Runs the check on a new thread of its own; `readIndex` answers nothing for a missing index. The
    // default reader reads regular files only, without blocking.
    static ThemeFolderCheck startThemeFolderCheck(
        const QStringList& paths, const QStringList& themes, ThemeIndexReader readIndex = {},
        std::optional<platform::ThemeIconIndex::Configuration> indexConfiguration = std::nullopt);
};

}  // namespace quenbrook
