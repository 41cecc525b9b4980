/*
 * Loads the emoji catalogue in the background and serves it to the picker as categories, search
 * results and a frequently-used list. The constructor starts the load on a global queue and the
 * result comes back on the main queue through applyLoadedCategories(). From then on
 * defaultCategories_ holds the catalogue as loaded, and rebuildCategories() derives categories_
 * from it by putting the used emojis in front. The loader and resource root overrides are
 * process-wide, guarded by one mutex, and read when a model is constructed.
 */
#include "filters/QBEmojiPickerModel.h"

#include "filters/EmojiUsageMemory.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quenbrook {

namespace {

// The order here is the order in which the categories are loaded and shown. `frequentlyUsed` is
// absent because it has no file and is computed from the usage history.
constexpr QBEmojiCategoryType kFileCategories[] = {
    QBEmojiCategoryType::people,   QBEmojiCategoryType::nature,          QBEmojiCategoryType::foodAndDrink,
    QBEmojiCategoryType::activity, QBEmojiCategoryType::travelAndPlaces, QBEmojiCategoryType::objects,
    QBEmojiCategoryType::symbols,  QBEmojiCategoryType::flags,
};

// Guards both overrides below. It is not recursive, so code that holds it must not call
// resourceRoot(), which locks it too.
std::mutex& settingsMutex() {
    static std::mutex mutex;
    return mutex;
}

QBEmojiPickerModel::Loader& loaderOverride() {
    static QBEmojiPickerModel::Loader loader;
    return loader;
}

QString& resourceRootOverride() {
    static QString root;
    return root;
}

// JSON numbers are doubles; an integer member must hold a whole number that a 64-bit integer keeps.
std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The bound is 2 to the power 53, up to which a double holds every whole number exactly. So
    // 128512 passes, while 1.5 and 1e300 are refused; the check also keeps the cast below in
    // range.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) {
        return std::nullopt;
    }
    return qint64(number);
}

// All four members must be present with the right JSON type, and every key must be a whole number;
// otherwise the emoji is refused as a whole.
std::optional<QBEmoji> decodeEmoji(const QJsonValue& value) {
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue keys = object.value(QLatin1String("emojiKeys"));
    const QJsonValue toneSupport = object.value(QLatin1String("isSkinToneSupport"));
    const QJsonValue searchKey = object.value(QLatin1String("searchKey"));
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!keys.isArray() || !toneSupport.isBool() || !searchKey.isString() || !version.isDouble()) {
        return std::nullopt;
    }
    QBEmoji emoji;
    const QJsonArray keyArray = keys.toArray();
    emoji.emojiKeys.reserve(keyArray.size());
    for (const QJsonValue& key : keyArray) {
        const auto codePoint = integerOf(key);
        if (!codePoint) {
            return std::nullopt;
        }
        emoji.emojiKeys.append(*codePoint);
    }
    emoji.isSkinToneSupport = toneSupport.toBool();
    emoji.searchKey = searchKey.toString();
    emoji.version = version.toDouble();
    return emoji;
}

}  // namespace

QBEmojiPickerModel::QBEmojiPickerModel(QObject* parent)
    : QObject(parent), aliveToken_(std::make_shared<int>(0)) {
    Loader loader;
    {
        // Only the copy is made under the lock. It ends with this block because resourceRoot()
        // below takes the same mutex.
        std::lock_guard lock(settingsMutex());
        loader = loaderOverride();
    }
    if (!loader) {
        // The root is read now and captured by value, so a later setResourceRoot() does not affect
        // a load already started.
        loader = [root = resourceRoot()] { return loadDefaultCategories(root); };
    }
    // The token dies with the model. The background block only carries `this` along; it is used on
    // the main queue after the token is found alive, which requires that the model is also
    // destroyed on the main thread.
    std::weak_ptr<int> alive = aliveToken_;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)
        .async([this, alive, loader = std::move(loader)] {
            // Runs off the main thread, so a loader must not touch the model or the
            // main-thread-only usage memory.
            QList<QBEmojiCategory> categories = loader();
            platform::DispatchQueue::main().async(
                [this, alive, categories = std::move(categories)]() mutable {
                    if (alive.lock()) {
                        applyLoadedCategories(std::move(categories));
                    }
                });
        });
}

QBEmojiPickerModel::~QBEmojiPickerModel() = default;

void QBEmojiPickerModel::setSearchText(const QString& searchText) {
    if (searchText_ == searchText) {
        return;
    }
    searchText_ = searchText;
    Q_EMIT searchTextChanged(searchText_);
}

void QBEmojiPickerModel::setSelectedCategoryIndex(int index) {
    if (selectedCategoryIndex_ == index) {
        return;
    }
    // Stored before the signal so that a listener reading the model sees the new index; the
    // unchanged case returns early and emits nothing.
    selectedCategoryIndex_ = index;
    Q_EMIT selectedCategoryIndexChanged(index);
}

// The selected index is clamped against this list, not against categories_, so positions shift
// when an empty category is left out.
QList<QBEmojiCategory> QBEmojiPickerModel::visibleCategories() const {
    QList<QBEmojiCategory> visible;
    for (const QBEmojiCategory& category : categories_) {
        if (!category.emojis.isEmpty()) {
            visible.append(category);
        }
    }
    return visible;
}

// Blanks alone do not count as a search, in line with searchResults(), which trims the same way.
bool QBEmojiPickerModel::isSearching() const {
    return !searchText_.trimmed().isEmpty();
}

QList<QBEmoji> QBEmojiPickerModel::searchResults() const {
    const QString query = searchText_.trimmed().toLower();
    if (query.isEmpty()) {
        return {};
    }
    QList<QBEmoji> results;
    // Searches the loaded catalogue rather than categories_, where a frequently used emoji appears
    // a second time.
    for (const QBEmojiCategory& category : defaultCategories_) {
        for (const QBEmoji& emoji : category.emojis) {
            if (emoji.searchKey.contains(query, Qt::CaseInsensitive) ||
                emoji.displayString().contains(query)) {
                results.append(emoji);
            }
        }
    }
    return results;
}

// The number of remembered uses decides first, then the newest use: three old uses rank above two
// recent ones. Equal emojis compare false both ways, as the sort requires.
bool QBEmojiPickerModel::isMoreFrequentlyUsed(const QBEmoji& a, const QBEmoji& b) {
    EmojiUsageMemory& memory = EmojiUsageMemory::shared();
    const QList<double> aTimes = memory.usageTimestamps(a.baseString());
    const QList<double> bTimes = memory.usageTimestamps(b.baseString());
    if (aTimes.size() != bTimes.size()) {
        return aTimes.size() > bTimes.size();
    }
    const double aNewest = aTimes.isEmpty() ? 0 : aTimes.first();
    const double bNewest = bTimes.isEmpty() ? 0 : bTimes.first();
    return aNewest > bNewest;
}

void QBEmojiPickerModel::rebuildCategories() {
    EmojiUsageMemory& memory = EmojiUsageMemory::shared();
    QList<QBEmoji> used;
    for (const QBEmojiCategory& category : defaultCategories_) {
        for (const QBEmoji& emoji : category.emojis) {
            // Walking the catalogue rather than the stored history means that an emoji that is not
            // in the loaded files does not appear, even if it was used.
            if (!memory.usageTimestamps(emoji.baseString()).isEmpty()) {
                used.append(emoji);
            }
        }
    }
    // Stable, so emojis with equal count and newest time keep their catalogue order. Cutting to
    // the limit must come after the sort, or higher-ranked ones could be lost.
    std::stable_sort(used.begin(), used.end(), &QBEmojiPickerModel::isMoreFrequentlyUsed);
    if (used.size() > kFrequentlyUsedLimit) {
        used.resize(kFrequentlyUsedLimit);
    }
    QList<QBEmojiCategory> categories;
    // Added even when nothing was used, so it is always first in categories_; visibleCategories()
    // hides it while it is empty.
    categories.append(QBEmojiCategory{QBEmojiCategoryType::frequentlyUsed, used});
    categories.append(defaultCategories_);
    categories_ = std::move(categories);
    Q_EMIT categoriesChanged();
    const int visibleCount = int(visibleCategories().size());
    // Keeps the selection inside the visible list: index 8 with 5 visible categories becomes 4.
    // With none visible, the inner maximum turns -1 into 0.
    setSelectedCategoryIndex(std::min(selectedCategoryIndex_, std::max(visibleCount - 1, 0)));
}

void QBEmojiPickerModel::applyLoadedCategories(QList<QBEmojiCategory> categories) {
    defaultCategories_ = std::move(categories);
    rebuildCategories();
    // Loading ends only after the categories are in place, so a listener to this signal can read
    // them at once.
    isLoading_ = false;
    Q_EMIT isLoadingChanged(false);
}

// All or nothing: a parse error, an unknown type or a single bad emoji refuses the whole category.
std::optional<QBEmojiCategory> QBEmojiPickerModel::decodeCategory(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const auto rawType = integerOf(object.value(QLatin1String("type")));
    if (!rawType) {
        return std::nullopt;
    }
    const auto type = emojiCategoryTypeFromRawValue(*rawType);
    const QJsonValue emojis = object.value(QLatin1String("emojis"));
    if (!type || !emojis.isArray()) {
        return std::nullopt;
    }
    QBEmojiCategory category;
    category.type = *type;
    const QJsonArray array = emojis.toArray();
    category.emojis.reserve(array.size());
    for (const QJsonValue& value : array) {
        auto emoji = decodeEmoji(value);
        if (!emoji) {
            return std::nullopt;
        }
        category.emojis.append(std::move(*emoji));
    }
    return category;
}

QList<QBEmojiCategory> QBEmojiPickerModel::loadDefaultCategories(const QString& resourceRoot) {
    const QDir root(resourceRoot);
    const QStringList places = {QStringLiteral("Resources/EmojiDefinitions/"),
                                QStringLiteral("EmojiDefinitions/"), QString()};
    QList<QBEmojiCategory> result;
    for (QBEmojiCategoryType type : kFileCategories) {
        const QString fileName = definitionFileName(type) + QStringLiteral(".json");
        QString path;
        // The places are tried in order and the first existing file wins; the empty last entry
        // stands for the root itself. A file found there that fails to open or decode is not
        // looked for in the later places.
        for (const QString& place : places) {
            const QString candidate = root.filePath(place + fileName);
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) {
            // A category that cannot be loaded is skipped and the rest still load, so the result
            // may hold fewer than eight, or none.
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        auto category = decodeCategory(file.readAll());
        if (!category) {
            continue;
        }
        // Emojis of exactly the maximum version stay. A category emptied by this remains in the
        // result and is hidden later by visibleCategories().
        category->emojis.removeIf([](const QBEmoji& emoji) { return emoji.version > kMaximumVersion; });
        result.append(std::move(*category));
    }
    return result;
}

void QBEmojiPickerModel::setResourceRoot(const QString& resourceRoot) {
    std::lock_guard lock(settingsMutex());
    resourceRootOverride() = resourceRoot;
}

QString QBEmojiPickerModel::resourceRoot() {
    std::lock_guard lock(settingsMutex());
    // An empty override selects the root of the resources compiled into the program.
    return resourceRootOverride().isEmpty() ? QStringLiteral(":/") : resourceRootOverride();
}

// Affects models constructed afterwards; an empty loader brings back loading from the definition
// files.
void QBEmojiPickerModel::setLoaderForTesting(Loader loader) {
    std::lock_guard lock(settingsMutex());
    loaderOverride() = std::move(loader);
}

}  // namespace quenbrook
