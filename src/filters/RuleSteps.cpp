/*
 * Defines the fixed table behind the rule editor's steps and the lookup by step number. Each row
 * ties a step to the attribute its rules are stored under, the kind of list to show and the texts
 * around that list. The table is built on first use and then shared read-only, and the lookup
 * turns a number into a position in it, so row order and step numbers have to agree.
 */
#include "filters/RuleSteps.h"

#include "model/FilterAttribute.h"
#include "platform/foundation/StringTable.h"

namespace quenbrook {

using platform::StringTable;

const std::vector<RuleStep>& ruleSteps() {
    // Rows are filled by position in the member order of `RuleStep`, so the last two values are
    // the new-row text and then the prompt. Text lists set the first and leave the second empty,
    // folder lists do the reverse, and the file types and source applications set neither. The
    // texts are looked up once, when the table is built. A row inserted in the middle shifts all
    // later numbers, and with them the split between file and link steps, which is tested by
    // number.
    static const std::vector<RuleStep> table = {
        {1,
         FilterAttribute::IncludedFolder,
         RuleListKind::Folders,
         StringTable::text(QStringLiteral("Folders")),
         StringTable::text(QStringLiteral("MATCHING FOLDERS")),
         StringTable::text(QStringLiteral(
             "Add folders that you want Quenbrook to include in this filtered view. If this list is empty, "
             "files in any globally watched folder will be included.\n\n Drop the folders from Finder or "
             "press the + button below")),
         {},
         StringTable::text(QStringLiteral("ADD FOLDERS"))},
        {2,
         FilterAttribute::TextInFileName,
         RuleListKind::Text,
         StringTable::text(QStringLiteral("File Name")),
         StringTable::text(QStringLiteral("TEXT MATCHING IN FILENAME")),
         StringTable::text(QStringLiteral(
             "Only files whose name matches any of the entries in this list will be included in this "
             "filter. If this list is empty, file names will not be taken into account")),
         StringTable::text(QStringLiteral("TEXT IN FILENAME")),
         {}},
        {3,
         FilterAttribute::Extension,
         RuleListKind::Text,
         StringTable::text(QStringLiteral("Extensions")),
         StringTable::text(QStringLiteral("MATCHING EXTENSIONS")),
         StringTable::text(QStringLiteral(
             "Only files whose extension matches any of the entries in this list will be included in this "
             "filter. If this list is empty, file name extensions will not be taken into account")),
         StringTable::text(QStringLiteral("NEW EXTENSION")),
         {}},
        {4,
         FilterAttribute::ExcludedFolder,
         RuleListKind::Folders,
         StringTable::text(QStringLiteral("Excluded")),
         StringTable::text(QStringLiteral("EXCLUDED PATHS")),
         StringTable::text(QStringLiteral(
             "Files that appear inside Excluded Paths will not be visible in this filtered view")),
         {},
         StringTable::text(QStringLiteral("EXCLUDE"))},
        {5,
         -1,
         RuleListKind::FileTypes,
         StringTable::text(QStringLiteral("File Types")),
         StringTable::text(QStringLiteral("FILE TYPES")),
         StringTable::text(QStringLiteral(
             "Only files of the selected types will be included in this filter. Check the file types you "
             "want to include.")),
         {},
         {}},
        {6,
         FilterAttribute::TextInTag,
         RuleListKind::Text,
         StringTable::text(QStringLiteral("Tags")),
         StringTable::text(QStringLiteral("MATCHING TAGS")),
         StringTable::text(QStringLiteral(
             "Only files that are tagged in Finder with a tag named in this list will appear in this "
             "filtered view. If this list is empty, tags will not be taken into account")),
         StringTable::text(QStringLiteral("NEW TEXT IN TAG")),
         {}},
        {7,
         FilterAttribute::TextInPage,
         RuleListKind::Text,
         StringTable::text(QStringLiteral("Link Text")),
         StringTable::text(QStringLiteral("MATCHING URL TEXT")),
         StringTable::text(QStringLiteral(
             "Add text to match in URL titles or addresses. Links that contain any of this text in their "
             "title or URL will pass this filter. If this list is empty, all links will pass.")),
         StringTable::text(QStringLiteral("URL TEXT")),
         {}},
        {8,
         FilterAttribute::ExcludedTextInPage,
         RuleListKind::Text,
         StringTable::text(QStringLiteral("Link Excludes")),
         StringTable::text(QStringLiteral("EXCLUDED URL TEXT")),
         StringTable::text(QStringLiteral(
             "Add text to exclude links from this filter. Links containing this text in their title or URL "
             "will be excluded.")),
         StringTable::text(QStringLiteral("EXCLUDED TEXT")),
         {}},
        {9,
         FilterAttribute::SourceApplication,
         RuleListKind::SourceApplications,
         StringTable::text(QStringLiteral("Sources")),
         StringTable::text(QStringLiteral("MATCHING SOURCE APPLICATIONS")),
         StringTable::text(QStringLiteral(
             "No source applications found. Add some links from a browser or application first.")),
         {},
         {}},
    };
    // The table is never changed or freed before the program exits, so callers may keep this
    // reference, and pointers from `ruleStep`, without copying.
    return table;
}

const RuleStep* ruleStep(int number) {
    const std::vector<RuleStep>& steps = ruleSteps();
    // Numbers start at 1 and positions at 0: step 1 is at position 0 and step 9 at position 8,
    // while 0 and 10 give null. The range is tested before the cast, because 0 - 1 as a `size_t`
    // would be a huge index. Callers have to check for null before using the result.
    return number >= 1 && number <= int(steps.size()) ? &steps[size_t(number - 1)] : nullptr;
}

}  // namespace quenbrook
