#pragma once

#include "model/generated/FilterBase.h"

#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <array>
#include <bitset>
#include <functional>
#include <optional>
#include <vector>

namespace quenbrook {

class FileItem;

// A user-visible filter: rule rows, required file kinds, scopes and its current members.
class Filter : public FilterBase {
  public:
    // Info keys.
    static constexpr QLatin1StringView kIncludesFilesKey{"includesFiles"};
    static constexpr QLatin1StringView kIncludesLinksKey{"includesLinks"};
    static constexpr QLatin1StringView kFilterIconKey{"filterIcon"};

    // The item values the fitness test reads, by these keys (the item's attribute names). A missing
    // value and a null one both count as no value.
    static const QStringList& keysForFilterFitnessBlock();
    static constexpr size_t kFitnessKeyCount = 10;

    // Which of those keys a test may read, by their place in keysForFilterFitnessBlock.
    using FitnessKeys = std::bitset<kFitnessKeyCount>;

    // A row of some of the fitness keys' values: `keys` are the ones read (in the order of
    // keysForFilterFitnessBlock), and a key's column in the row is -1 when it is not read.
    struct FitnessRowLayout {
        explicit FitnessRowLayout(FitnessKeys read);
        QStringList keys;
        std::array<int, kFitnessKeyCount> columns{};
    };

    // The fitness test: whether an item with these values belongs to the filter. Everything it
    // needs is copied from the filter when it is built (on the filter's context queue), so later
    // changes do not reach it and it may run on any thread.
    using FitnessBlock = std::function<bool(const QVariantMap&)>;
    FitnessBlock filterFitnessBlock() const;

    // One item's values as the fitness tests read them, given as a map or as a row in the order of
    // keysForFilterFitnessBlock. What a test derives from a value (its text, lower-cased) is worked
    // out when a test first asks and shared by every later test of the same subject, so a pass of
    // many filters over one item reads and folds each value once.
    class FitnessSubject {
      public:
        explicit FitnessSubject(const QVariantMap& values) : map_(&values) {}
        // `row` holds one value per fitness key and outlives the subject.
        explicit FitnessSubject(const QVariant* row) : row_(row) {}
        // `row` holds the values of `layout`'s keys; a key it leaves out reads as no value. Both
        // outlive the subject.
        FitnessSubject(const QVariant* row, const FitnessRowLayout& layout) : row_(row), layout_(&layout) {}
        FitnessSubject(const FitnessSubject&) = delete;
        FitnessSubject& operator=(const FitnessSubject&) = delete;

        const QVariant& value(int key) const;
        // The value as text; the empty string when there is none.
        const QString& text(int key) const;
        const QString& lowered(int key) const;

      private:
        static constexpr size_t kKeys = kFitnessKeyCount;
        const QVariantMap* map_ = nullptr;
        const QVariant* row_ = nullptr;
        const FitnessRowLayout* layout_ = nullptr;
        mutable std::array<QVariant, kKeys> looked_;
        mutable std::array<QString, kKeys> text_;
        mutable std::array<QString, kKeys> lowered_;
        mutable std::bitset<kKeys> hasLooked_;
        mutable std::bitset<kKeys> hasText_;
        mutable std::bitset<kKeys> hasLowered_;
    };
    // The same test as filterFitnessBlock, over a subject that many filters' tests may share.
    using SubjectTest = std::function<bool(const FitnessSubject&)>;
    SubjectTest filterSubjectTest() const;
    // The same, with the keys its rules can read put into `keysRead` (added to what is there):
    // the test gives the same answer for any subject that has the values of those keys.
    SubjectTest filterSubjectTest(FitnessKeys* keysRead) const;

    // Tries a path or address against the rules as a file item, flagged, with values from the
    // URL alone (and, for a local file, its type and tags).
    bool filterPathAtURL(const QUrl& url) const;

    // No rule rows, no file kinds, not flagged-only; title, icon and scopes stay.
    void resetToBlankSettings();

    // The URI form of the object identifier.
    QString identifier() const;
    // The title looked up in the string table; a title that is no key comes back as it is.
    QString localizedTitle() const;

    // Scripting. Scripts name a filter by its index among the application's "filters".
    struct ObjectSpecifier {
        QString containerKey;
        int index = 0;
    };
    static constexpr QLatin1StringView kScriptingContainerKey{"filters"};
    ObjectSpecifier objectSpecifier() const;
    // Which members scripts may see; the items manager binds its own test here. Unbound, every
    // member is shown.
    using ScriptingPredicate = std::function<bool(const FileItem&)>;
    static void setScriptingPredicate(ScriptingPredicate predicate);
    // Takes a snapshot of the members scripts may see, newest first; kept on this object only, by
    // identity, so an item deleted since is left out rather than read after it is gone.
    void cacheEntriesForAppleScript();
    std::vector<FileItem*> entries() const;
    // The cached member at `index`, whatever the key; null outside the snapshot or when gone.
    FileItem* valueAtIndex(int index, const QString& inPropertyWithKey) const;

    // Whether file items may pass; absent means YES.
    bool includesFiles() const;
    void setIncludesFiles(bool includes);
    // Whether web items may pass; absent means NO (filters stored before the key existed).
    bool includesLinks() const;
    void setIncludesLinks(bool includes);

    // The icon: a descriptor in the info dictionary under "filterIcon", else the legacy `iconName`.
    void setBuiltInIconName(const QString& name);
    void setSFSymbolIconName(const QString& name);
    void setEmojiIcon(const QString& text);
    void setImageIconAssetIdentifier(const QString& identifier, const QString& renderingMode);
    void setIconDescriptor(const QVariantMap& descriptor);
    void clearIconDescriptor();
    // The stored descriptor when it counts (a dictionary with a non-empty kind and value), else empty.
    QVariantMap iconDescriptor() const;
    QIcon icon() const;
    QUrl iconURL() const;
    // Whether the icon draws in the surrounding tint; also when there is no icon.
    bool iconUsesTemplateRendering() const;

    // Straight to the icon renderer.
    static QIcon symbolImageWithName(const QString& name, const QString& accessibilityDescription);
    static QIcon generatedIconImageFromImage(const QImage& image, bool templateRendering);
    static QIcon emojiImageWithString(const QString& text);

  protected:
    // A new filter is active and admits both files and links.
    void awakeFromInsert() override;

  private:
    std::vector<platform::ManagedObjectID> scriptEntries_;
};

}  // namespace quenbrook
