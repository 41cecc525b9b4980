/*
 * Holds the window's texts as compile-time constants, meant as lookup keys. Being inline, each is
 * one object across the sources that include the header. Texts with "%@" are patterns whose gaps
 * are filled in order. Changing a character changes the key, so the string table's entry must
 * change with it.
 */
#pragma once

#include <QLatin1StringView>

// The string-table keys of the file tracking settings window (the English text is in the table).
namespace quenbrook::IndexSettingsWindowTexts {

inline constexpr QLatin1StringView kWatchedFoldersTitle{"WATCHED FOLDERS"};
inline constexpr QLatin1StringView kWhitelistedTextTitle{"WHITELISTED TEXT"};
inline constexpr QLatin1StringView kExcludedExtensionsTitle{"EXCLUDED EXTENSIONS"};
inline constexpr QLatin1StringView kExcludedPathsTitle{"EXCLUDED PATHS"};
inline constexpr QLatin1StringView kExcludedTextTitle{"EXCLUDED TEXT"};

inline constexpr QLatin1StringView kWatchedFoldersPlaceholder{
    "Add folders that you want Quenbrook to monitor to this list. Drop the folders from Finder or press the "
    "+ button below"};
inline constexpr QLatin1StringView kWhitelistedTextPlaceholder{
    "All paths matching any of the substrings from this list will be monitored by Quenbrook even if they "
    "happen to be excluded by other filters"};
inline constexpr QLatin1StringView kExcludedExtensionsPlaceholder{
    "Add file extensions here (without the leading dot) to exclude all files with these extensions from "
    "being monitored by Quenbrook"};
inline constexpr QLatin1StringView kExcludedPathsPlaceholder{
    "Add paths that you do not want Quenbrook to monitor to this list"};
inline constexpr QLatin1StringView kExcludedTextPlaceholder{
    "All paths matching any of the substrings from this list will be excluded from monitoring"};

// Starting values of a new text row, which stand in the list until the user types over them.
inline constexpr QLatin1StringView kNewExtension{"NEW EXTENSION"};
inline constexpr QLatin1StringView kNewText{"NEW TEXT"};
inline constexpr QLatin1StringView kNewWhitelist{"NEW WHITELIST"};

inline constexpr QLatin1StringView kAddFoldersPrompt{"ADD FOLDERS"};
inline constexpr QLatin1StringView kExcludePrompt{"EXCLUDE"};
// For a folder dialog opened on a folder that is already known, to renew the access to it.
inline constexpr QLatin1StringView kRefreshPermissionsMessage{"Just press Refresh Permissions button"};
inline constexpr QLatin1StringView kRefreshPermissions{"Refresh Permissions"};
// The value that shows as iCloud Drive in the list; no such folder exists on Linux.
inline constexpr QLatin1StringView kICloudFolder{"~/Library/Mobile Documents"};

inline constexpr QLatin1StringView kFolderNotAllowedTitle{"Folder Not Allowed"};
inline constexpr QLatin1StringView kNoticeTitle{"Notice"};
inline constexpr QLatin1StringView kAlreadyInListFormat{
    "The folder \"%@\" is already in the list.\n\nSkipping it."};
// The first gap is the folder already in the list, the second the new one: "~/Work" and then
// "~/Work/a".
inline constexpr QLatin1StringView kParentQuestionFormat{
    "The already added folder \"%@\" is a parent of \"%@\".\n\nThere's no need add it since it's already "
    "monitored, unless you're planning to remove the parent folder. Do you want to add it anyway?"};
// Start of a notice made of three parts: this heading, one line per child folder, and the closing
// suggestion.
inline constexpr QLatin1StringView kParentOfWatchedFormat{
    "The folder \"%@\" is a parent of the following watched folders:\n\n"};
inline constexpr QLatin1StringView kParentOfWatchedLineFormat{"- %@\n"};
// The list line before it ends in a line break and this text begins with one, which leaves an
// empty line between the list and the advice.
inline constexpr QLatin1StringView kParentOfWatchedSuggestion{
    "\nIt is suggested to remove them from the Watched list later."};

// The two verdicts on a test file dropped on the window.
inline constexpr QLatin1StringView kWillAppear{"THE FILE WILL APPEAR IN QUENBROOK"};
inline constexpr QLatin1StringView kWontAppear{"THE FILE WON'T APPEAR IN QUENBROOK"};

// The window's own labels.
inline constexpr QLatin1StringView kWindowTitle{"File Tracking Settings"};
inline constexpr QLatin1StringView kStaleMessage{
    "Quenbrook can't read some watched folders. Select a folder marked with a caution sign and press "
    "Refresh Permissions."};
inline constexpr QLatin1StringView kApply{"Apply"};
inline constexpr QLatin1StringView kReset{"Reset"};
inline constexpr QLatin1StringView kSaveFailedTitle{"The changes could not be saved"};

}  // namespace quenbrook::IndexSettingsWindowTexts
