#pragma once

#include "filters/QBEmoji.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

// The emoji picker's data: the categories read from the definition files, a computed frequently-used
// category in front, and the search over all emoji. Creating a model starts reading the files on a
// background queue; the result is applied on the main thread while the model still exists.
class QBEmojiPickerModel : public QObject {
    Q_OBJECT

  public:
    using Loader = std::function<QList<QBEmojiCategory>()>;
    static constexpr double kMaximumVersion = 15.0;
    static constexpr int kFrequentlyUsedLimit = 30;

    explicit QBEmojiPickerModel(QObject* parent = nullptr);
    ~QBEmojiPickerModel() override;

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& searchText);
    int selectedCategoryIndex() const { return selectedCategoryIndex_; }
    void setSelectedCategoryIndex(int index);
    QList<QBEmojiCategory> categories() const { return categories_; }
    bool isLoading() const { return isLoading_; }
    QList<QBEmojiCategory> defaultCategories() const { return defaultCategories_; }

    // The categories that hold at least one emoji, in order.
    QList<QBEmojiCategory> visibleCategories() const;
    bool isSearching() const;
    // Emoji whose search key holds the trimmed, lower-cased text, or whose display string does.
    QList<QBEmoji> searchResults() const;
    // Sets `categories` (frequently used first) and clamps `selectedCategoryIndex`.
    void rebuildCategories();
    // More recorded uses first; with equal counts, the later newest use.
    static bool isMoreFrequentlyUsed(const QBEmoji& a, const QBEmoji& b);

    // Reads the eight definition files under `resourceRoot` (in "Resources/EmojiDefinitions",
    // "EmojiDefinitions", then the root itself); a missing or malformed file drops its category.
    static QList<QBEmojiCategory> loadDefaultCategories(const QString& resourceRoot);
    // One category from a definition file's bytes; none when a member is missing or mistyped.
    static std::optional<QBEmojiCategory> decodeCategory(const QByteArray& json);

    // Where new models look for the files (":/" by default; an empty string restores it).
    static void setResourceRoot(const QString& resourceRoot);
    static QString resourceRoot();
    // Replaces what new models run in the background (tests hold a load open); empty restores reading.
    static void setLoaderForTesting(Loader loader);

  Q_SIGNALS:
    void searchTextChanged(const QString& searchText);
    void selectedCategoryIndexChanged(int index);
    void categoriesChanged();
    void isLoadingChanged(bool isLoading);

  private:
    void applyLoadedCategories(QList<QBEmojiCategory> categories);

    QString searchText_;
    int selectedCategoryIndex_ = 0;
    QList<QBEmojiCategory> categories_;
    bool isLoading_ = true;
    QList<QBEmojiCategory> defaultCategories_;
    std::shared_ptr<int> aliveToken_;
};

}  // namespace quenbrook
