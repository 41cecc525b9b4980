/*
 * Turns a filter's settings into predicates that tell which files and web items belong to it, and
 * keeps a list of its items for scripting. The settings are first copied and normalised into a
 * constant rule set held by the returned predicate, so a later change to the filter reaches only
 * predicates built after it. Item values arrive as a keyed map or as a row of columns; a subject
 * wraps either one, reads by key and caches converted and lowercased text. Scripting works in two
 * steps: caching evaluates and sorts the items and stores their object IDs, and later reads
 * resolve those IDs again.
 */
#include "model/Filter.h"

#include "kit/StringUtils.h"
#include "model/DataType.h"
#include "model/FileItem.h"
#include "model/FilterAttribute.h"
#include "model/FilterIconDescriptor.h"
#include "model/QBFilterIconRenderer.h"
#include "platform/files/FileInfo.h"
#include "platform/files/PathMatching.h"
#include "platform/files/TypeIdentifiers.h"
#include "platform/foundation/StringTable.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace quenbrook {

namespace {

// The values index keysForFilterFitnessBlock, full value rows and the per-key caches, so this
// order and the order of that list must stay the same: kFolder is 4 and picks the fifth name,
// "folder". A new key belongs at the same place in both.
enum FitnessKey {
    kUTI,
    kExtension,
    kFlagged,
    kFileName,
    kFolder,
    kOpenTags,
    kItemType,
    kURLTitle,
    kSourceURL,
    kSourceApplicationName
};

const QString& fitnessKey(FitnessKey key) {
    return Filter::keysForFilterFitnessBlock().at(key);
}

// A variant can carry a type and still be null, so validity alone does not count as a value.
bool hasValue(const QVariant& value) {
    return value.isValid() && !value.isNull();
}

// An empty list yields false, so callers check for one first where having no rules means no
// restriction. An empty needle is found in any text.
bool containsAny(const QString& text, const QStringList& needles) {
    for (const QString& needle : needles) {
        if (text.contains(needle)) {
            return true;
        }
    }
    return false;
}

using Subject = Filter::FitnessSubject;

// What one built test holds: copies only, normalised once.
struct FitnessRules {
    bool includesFiles = true;
    bool includesLinks = false;
    bool flaggedOnly = false;
    std::vector<DataType::KindTest> dataTypeTests;
    QStringList includedFolders;  // absolute
    QStringList extensions;       // lowercased, without the dot
    QStringList fileNameTexts;    // lowercased
    QStringList excludedFolders;  // absolute
    QStringList tagTexts;         // lowercased
    QStringList pageTexts;        // lowercased
    QStringList excludedPageTexts;
    QStringList sourceApplications;

    bool accepts(const Subject& values) const;
    // The keys `accepts` and what it calls can read: kept beside them, so a rule that reads a key
    // names it here too.
    Filter::FitnessKeys keysRead() const;
    bool acceptsWebItem(const Subject& values) const;
    bool acceptsPageTexts(const Subject& values) const;
    bool acceptsFileItem(const Subject& values) const;
};

// The kind of item is settled first, because web items and files answer to different rules; only
// the flagged rule applies to both. Any item type other than "url", a missing one included, counts
// as a file.
bool FitnessRules::accepts(const Subject& values) const {
    const bool webItem = values.text(kItemType) == QLatin1String(FileItem::kItemTypeURL);
    if (webItem ? !includesLinks : !includesFiles) {
        return false;
    }
    if (flaggedOnly) {
        const QVariant& flagged = values.value(kFlagged);
        if (!hasValue(flagged) || !flagged.toBool()) {
            return false;
        }
    }
    return webItem ? acceptsWebItem(values) : acceptsFileItem(values);
}

// Follows the branches of `accepts`, naming a key only where a rule in force reads it. An omitted
// key would raise no error: a subject with a row layout answers an invalid value for it, and the
// rule would judge the item as having none. A filter for files with just one extension rule yields
// itemType and extension.
Filter::FitnessKeys FitnessRules::keysRead() const {
    Filter::FitnessKeys keys;
    if (!includesFiles && !includesLinks) {
        return keys;  // nothing passes, whatever the values
    }
    keys.set(kItemType);
    if (flaggedOnly) {
        keys.set(kFlagged);
    }
    if (includesLinks) {
        if (!excludedPageTexts.isEmpty() || !pageTexts.isEmpty()) {
            keys.set(kURLTitle);
            keys.set(kSourceURL);
        }
        if (!sourceApplications.isEmpty()) {
            keys.set(kSourceApplicationName);
        }
    }
    if (includesFiles) {
        if (!dataTypeTests.empty()) {
            keys.set(kUTI);
            keys.set(kExtension);
        }
        if (!extensions.isEmpty()) {
            keys.set(kExtension);
        }
        if (!fileNameTexts.isEmpty()) {
            keys.set(kFileName);
        }
        if (!includedFolders.isEmpty() || !excludedFolders.isEmpty()) {
            keys.set(kFolder);
        }
        if (!tagTexts.isEmpty()) {
            keys.set(kOpenTags);
        }
    }
    return keys;
}

// Both groups of rules must hold. Page texts match as substrings, while a source application has
// to equal one of the listed names, lowercased on both sides.
bool FitnessRules::acceptsWebItem(const Subject& values) const {
    if (!excludedPageTexts.isEmpty() || !pageTexts.isEmpty()) {
        if (!acceptsPageTexts(values)) {
            return false;
        }
    }
    if (!sourceApplications.isEmpty()) {
        return sourceApplications.contains(values.lowered(kSourceApplicationName));
    }
    return true;
}

// Exclusion wins over inclusion, and either the title or the address can trigger each. With "qt"
// wanted and "draft" excluded, the title "Qt Draft" is refused although "qt" is found. Without
// wanted texts, whatever is not excluded passes.
bool FitnessRules::acceptsPageTexts(const Subject& values) const {
    const QString& title = values.lowered(kURLTitle);
    const QString& address = values.lowered(kSourceURL);
    for (const QString& text : excludedPageTexts) {
        if (title.contains(text) || address.contains(text)) {
            return false;
        }
    }
    return pageTexts.isEmpty() || containsAny(title, pageTexts) || containsAny(address, pageTexts);
}

// Different sorts of rules narrow each other, while entries of one sort are alternatives.
// Extensions pdf and txt together with the tag text "work" accept a.txt tagged Work and refuse it
// untagged.
bool FitnessRules::acceptsFileItem(const Subject& values) const {
    if (!dataTypeTests.empty()) {
        bool anyKind = false;
        // The kind tests take the raw values, not the lowercased text.
        const QVariant& uti = values.value(kUTI);
        const QVariant& extension = values.value(kExtension);
        for (const DataType::KindTest& test : dataTypeTests) {
            if (test(uti, extension)) {
                anyKind = true;
                break;
            }
        }
        if (!anyKind) {
            return false;
        }
    }
    if (!extensions.isEmpty() && !extensions.contains(values.lowered(kExtension))) {
        return false;
    }
    if (!fileNameTexts.isEmpty() && !containsAny(values.lowered(kFileName), fileNameTexts)) {
        return false;
    }
    if (!includedFolders.isEmpty() || !excludedFolders.isEmpty()) {
        // By whole path components: a rule for ~/Doc never reaches ~/Documents.
        const QString& folder = values.text(kFolder);
        const auto inAny = [&folder](const QStringList& folders) {
            for (const QString& rule : folders) {
                if (platform::PathMatching::folderContains(rule, folder)) {
                    return true;
                }
            }
            return false;
        };
        if (!includedFolders.isEmpty() && !inAny(includedFolders)) {
            return false;
        }
        // Runs even when an included folder matched, so an excluded folder inside an included one
        // stays out.
        if (inAny(excludedFolders)) {
            return false;
        }
    }
    if (!tagTexts.isEmpty()) {
        // An absent value must fail here: turned into text it would be an empty string, in which
        // an empty tag text is found.
        if (values.value(kOpenTags).typeId() != QMetaType::QString) {
            return false;
        }
        return containsAny(values.lowered(kOpenTags), tagTexts);
    }
    return true;
}

// The last component of a path and the rest, trailing slashes ignored; both empty when absent.
void splitPath(QString path, QString* folder, QString* name) {
    // The size check keeps a lone "/" from being chopped to nothing. "/a/b/" becomes "/a/b" and
    // splits into "/a" and "b"; "/b" gives the folder "/" and the name "b"; a bare "b" has a name
    // but no folder.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (path.isEmpty() || path == QLatin1String("/")) {
        *folder = QString();
        *name = QString();
    } else if (slash < 0) {
        *folder = QString();
        *name = path;
    } else {
        *folder = slash == 0 ? QStringLiteral("/") : path.left(slash);
        *name = path.mid(slash + 1);
    }
}

// The filter's rules, copied and normalised for its tests.
std::shared_ptr<const FitnessRules> fitnessRules(const Filter& filter) {
    // Texts are lowercased here and item values at test time, so the comparisons themselves can
    // stay case-sensitive. Folder rules keep their case and only have the tilde expanded.
    auto rules = std::make_shared<FitnessRules>();
    rules->includesFiles = filter.includesFiles();
    rules->includesLinks = filter.includesLinks();
    rules->flaggedOnly = filter.flaggedValue();
    for (const DataType* dataType : filter.dataTypes()) {
        rules->dataTypeTests.push_back(dataType->kindTest());
    }
    for (const FilterAttribute* attribute : filter.attributes()) {
        const QString value = attribute->value();
        switch (attribute->typeValue()) {
            case FilterAttribute::IncludedFolder:
                rules->includedFolders.append(stringByExpandingTildeInPathWithRealHome(value));
                break;
            case FilterAttribute::Extension:
                rules->extensions.append(stringByRemovingExtensionDot(value.toLower()));
                break;
            case FilterAttribute::TextInFileName:
                rules->fileNameTexts.append(value.toLower());
                break;
            case FilterAttribute::ExcludedFolder:
                rules->excludedFolders.append(stringByExpandingTildeInPathWithRealHome(value));
                break;
            case FilterAttribute::TextInTag:
                rules->tagTexts.append(value.toLower());
                break;
            case FilterAttribute::TextInPage:
                rules->pageTexts.append(value.toLower());
                break;
            case FilterAttribute::ExcludedTextInPage:
                rules->excludedPageTexts.append(value.toLower());
                break;
            case FilterAttribute::SourceApplication:
                rules->sourceApplications.append(value.toLower());
                break;
            // Attributes of other types add no rule and so restrict nothing.
            default:
                break;
        }
    }
    return rules;
}

}  // namespace

// A caller's value map must use these names; a name missing from the map reads as no value.
const QStringList& Filter::keysForFilterFitnessBlock() {
    static const QStringList keys{
        QStringLiteral("uti"),       QStringLiteral("extension"),
        QStringLiteral("flagged"),   QStringLiteral("filename"),
        QStringLiteral("folder"),    QStringLiteral("openTags"),
        QStringLiteral("itemType"),  QStringLiteral("urlTitle"),
        QStringLiteral("sourceURL"), QStringLiteral("sourceApplicationName"),
    };
    return keys;
}

// Packs the keys that are read into consecutive columns, in key order, and marks the rest with -1.
// If only extension (1) and itemType (6) are read, `keys` holds those two names, columns[1] is 0
// and columns[6] is 1. Rows must be filled in the order of `keys`.
Filter::FitnessRowLayout::FitnessRowLayout(FitnessKeys read) {
    const QStringList& all = keysForFilterFitnessBlock();
    for (size_t key = 0; key < kFitnessKeyCount; ++key) {
        if (read.test(key)) {
            columns[key] = static_cast<int>(keys.size());
            keys.append(all.at(static_cast<qsizetype>(key)));
        } else {
            columns[key] = -1;
        }
    }
}

// Three sources are tried in turn: a packed row through its layout, a full row indexed directly by
// key, and a map whose lookups are cached. The layout check has to come first, since a packed row
// indexed by key would give the wrong column.
const QVariant& Filter::FitnessSubject::value(int key) const {
    const auto i = static_cast<size_t>(key);
    if (layout_) {
        // A static, because the result is returned by reference and a key without a column has no
        // value to refer to.
        static const QVariant none;
        const int column = layout_->columns[i];
        return column < 0 ? none : row_[column];
    }
    if (row_) {
        return row_[i];
    }
    // A separate flag records the lookup, so a key the map lacks is also searched for just once.
    if (!hasLooked_[i]) {
        looked_[i] = map_->value(fitnessKey(static_cast<FitnessKey>(key)));
        hasLooked_[i] = true;
    }
    return looked_[i];
}

const QString& Filter::FitnessSubject::text(int key) const {
    const auto i = static_cast<size_t>(key);
    const QVariant& v = value(key);
    // Text is given as it is held, without a copy: the value outlives the subject.
    if (hasValue(v) && v.typeId() == QMetaType::QString) {
        return *static_cast<const QString*>(v.constData());
    }
    // Only values that are not strings, or are null, get here. Their text is stored in the
    // subject, as the returned reference needs something to refer to.
    if (!hasText_[i]) {
        text_[i] = hasValue(v) ? v.toString() : QString();
        hasText_[i] = true;
    }
    return text_[i];
}

// Lowercases a text once per key, which pays off when several rules or several filters test the
// same subject. These const reads fill the caches without a lock, so a subject should stay on one
// thread.
const QString& Filter::FitnessSubject::lowered(int key) const {
    const auto i = static_cast<size_t>(key);
    if (!hasLowered_[i]) {
        lowered_[i] = text(key).toLower();
        hasLowered_[i] = true;
    }
    return lowered_[i];
}

// The captured rules do not refer back to the filter. Each call makes a new subject pointing at
// the caller's map, so nothing cached carries over to the next item.
Filter::FitnessBlock Filter::filterFitnessBlock() const {
    return
        [rules = fitnessRules(*this)](const QVariantMap& values) { return rules->accepts(Subject(values)); };
}

Filter::SubjectTest Filter::filterSubjectTest() const {
    FitnessKeys unused;
    return filterSubjectTest(&unused);
}

// `keysRead` must not be null. Keys are added to those already in it, so one set passed to several
// filters collects what all of them need, and a single row layout can then serve every test.
Filter::SubjectTest Filter::filterSubjectTest(FitnessKeys* keysRead) const {
    // The keys are taken from the rules before the move into the returned function empties this
    // pointer.
    std::shared_ptr<const FitnessRules> rules = fitnessRules(*this);
    *keysRead |= rules->keysRead();
    return [rules = std::move(rules)](const FitnessSubject& subject) { return rules->accepts(subject); };
}

// Tests an address without needing a stored item, by building the values and running the ordinary
// predicate. No item type is supplied, so even a web address is held to the file rules, and a
// filter that leaves out files refuses it.
bool Filter::filterPathAtURL(const QUrl& url) const {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    QString folder;
    QString name;
    splitPath(path, &folder, &name);

    QString uti = QString(platform::TypeIdentifiers::kURL);
    QString tags;
    if (url.isLocalFile()) {
        // The general type stands in when the file cannot be read or reports no type; the
        // remaining values still come from the path.
        uti = QString(platform::TypeIdentifiers::kItem);
        if (const std::optional<platform::FileInfo> info = platform::FileInfo::read(path)) {
            if (!info->typeIdentifier().isEmpty()) {
                uti = info->typeIdentifier();
            }
            // One tag per line, as in an item's `openTags`. Case need not be evened out here,
            // since the test lowercases the text.
            tags = info->tagNames().join(QLatin1Char('\n'));
        }
    }

    QVariantMap values;
    values.insert(fitnessKey(kUTI), uti);
    // Only the last suffix counts: "a.tar.gz" gives "gz".
    values.insert(fitnessKey(kExtension), name.isEmpty() ? QString() : QFileInfo(name).suffix());
    // Set to true so that a flagged-only filter does not refuse the path for lacking a flag.
    values.insert(fitnessKey(kFlagged), true);
    values.insert(fitnessKey(kFileName), name);
    values.insert(fitnessKey(kFolder), folder);
    values.insert(fitnessKey(kOpenTags), tags);
    return filterFitnessBlock()(values);
}

// Clears the attributes, the data types and the flagged setting. The switches for files and links
// are not written here. Without a context the attributes are only detached, not deleted.
void Filter::resetToBlankSettings() {
    // The rows go with the filter's emptied list; a row without a filter is never read again.
    for (FilterAttribute* attribute : attributes()) {
        removeAttributesObject(attribute);
        if (platform::ManagedObjectContext* context = managedObjectContext()) {
            context->deleteObject(attribute);
        }
    }
    removeDataTypes(dataTypes());
    setFlaggedValue(false);
}

namespace {

// A function-local static is built on first use, so the lock works even if a predicate is
// installed during static initialisation.
std::mutex& scriptingPredicateMutex() {
    static std::mutex mutex;
    return mutex;
}

Filter::ScriptingPredicate& scriptingPredicate() {
    static Filter::ScriptingPredicate predicate;
    return predicate;
}

}  // namespace

// Positions count from 1 and specifier indexes from 0, so position 3 gives index 2.
Filter::ObjectSpecifier Filter::objectSpecifier() const {
    return {QString(kScriptingContainerKey), positionValue() - 1};
}

// An empty predicate lets every item through. Lists cached earlier stay as they are until
// cacheEntriesForAppleScript runs again.
void Filter::setScriptingPredicate(ScriptingPredicate predicate) {
    const std::lock_guard lock(scriptingPredicateMutex());
    scriptingPredicate() = std::move(predicate);
}

// Takes the snapshot that entries() and valueAtIndex() read; later changes to the filter's items
// do not show until the next call.
void Filter::cacheEntriesForAppleScript() {
    ScriptingPredicate predicate;
    {
        // The predicate is copied under the lock and run outside it, so a slow one does not hold
        // up setScriptingPredicate, and one that calls it does not deadlock.
        const std::lock_guard lock(scriptingPredicateMutex());
        predicate = scriptingPredicate();
    }
    std::vector<FileItem*> entries;
    for (FileItem* item : fileItems()) {
        if (!predicate || predicate(*item)) {
            entries.push_back(item);
        }
    }
    // Newest first; items with equal dates keep the order in which fileItems() gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileItem* a, const FileItem* b) { return a->modDate() > b->modDate(); });
    scriptEntries_.clear();
    for (const FileItem* item : entries) {
        // IDs are stored instead of pointers, so an item that goes away later leaves no dangling
        // entry.
        scriptEntries_.push_back(item->ManagedObject::objectID());
    }
}

namespace {

// Null without a context, when the ID yields no object, or when the object is not a FileItem.
FileItem* registeredItem(platform::ManagedObjectContext* context, const platform::ManagedObjectID& id) {
    return context ? dynamic_cast<FileItem*>(context->existingObjectWithID(id)) : nullptr;
}

}  // namespace

// Items that no longer resolve are skipped, so positions here can differ from those of
// valueAtIndex(). If the second of three is gone, this returns two items, with the third at
// position 1.
std::vector<FileItem*> Filter::entries() const {
    std::vector<FileItem*> items;
    for (const platform::ManagedObjectID& id : scriptEntries_) {
        if (FileItem* item = registeredItem(managedObjectContext(), id)) {
            items.push_back(item);
        }
    }
    return items;
}

// Indexes the cached IDs themselves, so a vanished item leaves a null at its place and the others
// keep their index. Out-of-range and negative indexes also give null.
FileItem* Filter::valueAtIndex(int index, const QString& inPropertyWithKey) const {
    Q_UNUSED(inPropertyWithKey);
    if (index < 0 || static_cast<size_t>(index) >= scriptEntries_.size()) {
        return nullptr;
    }
    return registeredItem(managedObjectContext(), scriptEntries_[static_cast<size_t>(index)]);
}

QString Filter::identifier() const {
    return objectID().uriRepresentation();
}

// The stored title serves as the lookup key and is itself left unchanged.
QString Filter::localizedTitle() const {
    return platform::StringTable::text(title());
}

QIcon Filter::symbolImageWithName(const QString& name, const QString& accessibilityDescription) {
    return QBFilterIconRenderer::symbolImageWithName(name, accessibilityDescription);
}

QIcon Filter::generatedIconImageFromImage(const QImage& image, bool templateRendering) {
    return QBFilterIconRenderer::generatedIconImageFromImage(image, templateRendering);
}

QIcon Filter::emojiImageWithString(const QString& text) {
    return QBFilterIconRenderer::emojiImageWithString(text);
}

// A filter with no stored value includes files.
bool Filter::includesFiles() const {
    const QVariant v = infoForKeyPath(QString(kIncludesFilesKey));
    return v.isValid() ? v.toBool() : true;
}

void Filter::setIncludesFiles(bool includes) {
    setInfo(includes, QString(kIncludesFilesKey));
}

// A filter with no stored value leaves links out, unlike a newly inserted one, for which
// awakeFromInsert stores true.
bool Filter::includesLinks() const {
    const QVariant v = infoForKeyPath(QString(kIncludesLinksKey));
    return v.isValid() ? v.toBool() : false;
}

void Filter::setIncludesLinks(bool includes) {
    setInfo(includes, QString(kIncludesLinksKey));
}

// This and the following setters pass the filter itself on, since the descriptor is read back from
// its `info`.
void Filter::setBuiltInIconName(const QString& name) {
    FilterIconDescriptor::setBuiltInIconName(*this, name);
}
void Filter::setSFSymbolIconName(const QString& name) {
    FilterIconDescriptor::setSFSymbolIconName(*this, name);
}
void Filter::setEmojiIcon(const QString& text) {
    FilterIconDescriptor::setEmojiIcon(*this, text);
}
void Filter::setImageIconAssetIdentifier(const QString& identifier, const QString& renderingMode) {
    FilterIconDescriptor::setImageIconAssetIdentifier(*this, identifier, renderingMode);
}
void Filter::setIconDescriptor(const QVariantMap& descriptor) {
    FilterIconDescriptor::setIconDescriptor(*this, descriptor);
}
void Filter::clearIconDescriptor() {
    FilterIconDescriptor::clearIconDescriptor(*this);
}

QVariantMap Filter::iconDescriptor() const {
    return FilterIconDescriptor::iconDescriptor(info().toMap());
}

// The descriptor goes in together with the icon name and title, so the renderer has all three to
// choose from.
QIcon Filter::icon() const {
    return QBFilterIconRenderer::iconForDescriptor(iconDescriptor(), iconName(), title());
}

QUrl Filter::iconURL() const {
    return QBFilterIconRenderer::iconURLForDescriptor(iconDescriptor(), iconName());
}

// Builds the icon on each call to inspect it. A null icon counts as a template.
bool Filter::iconUsesTemplateRendering() const {
    const QIcon image = icon();
    return image.isNull() || image.isMask();
}

// The base class goes first, so the values set here stand over any it sets. Both switches are
// stored explicitly because a missing links value would read as false.
void Filter::awakeFromInsert() {
    FilterBase::awakeFromInsert();
    setActiveValue(true);
    setIncludesFiles(true);
    setIncludesLinks(true);
}

}  // namespace quenbrook
