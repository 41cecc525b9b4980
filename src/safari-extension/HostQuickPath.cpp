/*
 * Recognises the message that asks whether the app is available, and works out from the desktop
 * files on disk whether the answer is a sure yes or a sure no. isAvailabilityCheck parses the
 * payload; desktopEnvironmentFromProcess collects the folders that both lookups take.
 * hasLoadableDesktopEntry is true when an entry is found that would load, surelyNotInstalled when
 * no trace of the app or its scheme is found. Whatever the code does not model makes it answer
 * false or nothing, so a false from one lookup does not prove the other, and both may be false.
 */
#include "HostQuickPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quenbrook::hostquick {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned int codePoint = 0;
        // C0 and C1 are left out because they could only start overlong forms of ASCII. With C2 as
        // the lowest lead byte a two-byte form is at least U+0080, so the range test further down
        // needs no case for it.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // i + extra is the index of the last continuation byte and must lie inside the text: with
        // E2 82 at the end, i is size - 2 and extra is 2, so the sum equals the size and the text
        // is refused.
        if (i + extra >= text.size()) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 82 and then 20AC
            // in hexadecimal, the euro sign.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if ((extra == 2 && (codePoint < 0x800 || (codePoint >= 0xD800 && codePoint <= 0xDFFF))) ||
            (extra == 3 && (codePoint < 0x10000 || codePoint > 0x10FFFF))) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// A cursor over JSON text that copies nothing: the strings it hands out are views into the text,
// which must outlive them. take and takeWord move the cursor only on a match, and string leaves it
// in place when there is no opening quote, so a caller can try one kind of value after another.
class JsonScanner {
  public:
    explicit JsonScanner(std::string_view text) : text_(text) {}

    void skipWhitespace() {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // The end of the word is not checked here: "trueish" matches "true", and the caller then fails
    // on the "i" because it wants a comma or a closing brace.
    bool takeWord(std::string_view word) {
        if (text_.substr(pos_, word.size()) == word) {
            pos_ += word.size();
            return true;
        }
        return false;
    }
    // A string without escapes or control characters.
    bool string(std::string_view* out) {
        if (!take('"')) {
            return false;
        }
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                *out = text_.substr(start, pos_ - start);
                ++pos_;
                return isValidUtf8(*out);
            }
            // Without escapes the raw bytes are the string's value, so keys and values can be
            // compared directly as views.
            if (c == '\\' || c < 0x20) {
                return false;
            }
            ++pos_;
        }
        return false;
    }
    bool atEnd() const { return pos_ == text_.size(); }

  private:
    std::string_view text_;
    size_t pos_ = 0;
};

bool isAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

// Splits a colon-separated list and gives up on the whole list when one entry is empty or
// relative. "/a:/b" yields two folders, while "/a:" yields nothing because its last entry is
// empty.
std::optional<std::vector<std::string>> absoluteList(const char* value) {
    std::vector<std::string> out;
    std::string_view rest(value);
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (!isAbsolute(entry)) {
            return std::nullopt;
        }
        out.emplace_back(entry);
        if (colon == std::string_view::npos) {
            return out;
        }
        rest.remove_prefix(colon + 1);
    }
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string path(dir);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

// Folders often carry the execute permission too, so access alone would accept one; the test for a
// regular file rules that out. stat follows links, so a link to a program counts.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Tells a file that cannot be found from one that is there but unusable: *exists is set once stat
// succeeds, even if the text is then refused for its size, its kind or a failed read. The caller
// moves on to the next folder in the first case and stops in the second.
std::optional<std::string> readSmallFile(const std::string& path, bool* exists) {
    *exists = false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    *exists = true;
    constexpr off_t kLargest = 64 * 1024;
    if (!S_ISREG(info.st_mode) || info.st_size > kLargest) {
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return std::nullopt;
    }
    // Sized to the file, one byte more to notice one that grew since the stat: a desktop entry is a
    // few hundred bytes, and the host starts for every message.
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got > static_cast<size_t>(info.st_size)) {
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

// Accepts a key with an optional locale suffix, such as "Name[de]", where the part before the
// bracket must be non-empty and made of ASCII letters, digits and dashes. With a bracket present
// the key must end in "]".
bool isPlainKey(std::string_view key) {
    const size_t bracket = key.find('[');
    const std::string_view name = key.substr(0, bracket);
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            return false;
        }
    }
    return bracket == std::string_view::npos || key.back() == ']';
}

// A string value of a desktop entry with its escapes undone (\s, \n, \t, \r and \\); nothing for any
// other escape or a backslash at the end, which the key-file loader refuses.
std::optional<std::string> unescapedValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        // Steps onto the character after the backslash, which the loop's own increment then
        // passes; "a\sb" becomes "a b".
        if (++i == value.size()) {
            return std::nullopt;
        }
        switch (value[i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// The words of an Exec command line, split and unquoted the way the desktop's shell-style parser does:
// blanks between words, '...' taken as it is, "..." with \\, \", \` and \$ standing for the character.
// Nothing when the command holds what this does not model (a backslash outside double quotes or before
// any other character, a '#', '`' or '$' outside quotes, a line break, a quote left open).
std::optional<std::vector<std::string>> commandWords(std::string_view command) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word because a quoted empty string is a word too: '' x gives an empty word
    // and "x". Quoted and bare pieces that touch join into one word, so /opt/"my app"/run is the
    // single word /opt/my app/run.
    bool inWord = false;
    size_t i = 0;
    while (i < command.size()) {
        const char c = command[i];
        if (c == '\n' || c == '\r') {
            return std::nullopt;
        }
        if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(std::move(word));
                word.clear();
                inWord = false;
            }
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t close = command.find('\'', i + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            word.append(command.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '"') {
            ++i;
            while (true) {
                if (i == command.size()) {
                    return std::nullopt;
                }
                const char q = command[i];
                if (q == '"') {
                    ++i;
                    break;
                }
                if (q == '\\') {
                    if (i + 1 == command.size()) {
                        return std::nullopt;
                    }
                    const char escaped = command[i + 1];
                    if (escaped != '"' && escaped != '\\' && escaped != '`' && escaped != '$') {
                        return std::nullopt;
                    }
                    word += escaped;
                    i += 2;
                    continue;
                }
                if (q == '\n' || q == '\r') {
                    return std::nullopt;
                }
                word += q;
                ++i;
            }
        } else if (c == '\\' || c == '#' || c == '`' || c == '$') {
            return std::nullopt;
        } else {
            word += c;
            ++i;
        }
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return words;
}

// Reads the entry the way a key-file loader would, giving up on anything it does not model.
bool isLoadableApplicationEntry(std::string_view text, const DesktopEnvironment& environment) {
    if (!isValidUtf8(text) || text.find('\r') != std::string_view::npos ||
        text.find('\0') != std::string_view::npos) {
        return false;
    }
    bool inMainGroup = false;
    bool sawMainGroup = false;
    bool sawAnyGroup = false;
    std::optional<std::string_view> type;
    std::optional<std::string_view> exec;
    bool sawTryExec = false;
    size_t start = 0;
    // The condition allows start to equal the size, so a text ending in a line break gets one last
    // empty line, which is skipped. At the last line end is the size and start becomes size + 1,
    // which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                return false;
            }
            const std::string_view group = line.substr(1, line.size() - 2);
            const bool isMain = group == "Desktop Entry";
            // The first group has to be "Desktop Entry" and may not come twice; other groups may
            // follow it.
            if ((!sawAnyGroup && !isMain) || (isMain && sawMainGroup)) {
                return false;
            }
            sawAnyGroup = true;
            sawMainGroup = sawMainGroup || isMain;
            inMainGroup = isMain;
            continue;
        }
        const size_t equals = line.find('=');
        if (!sawAnyGroup || equals == std::string_view::npos) {
            return false;
        }
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
            key.remove_suffix(1);
        }
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        if (!isPlainKey(key)) {
            return false;
        }
        // Lines in other groups are checked for form but not used, so the Exec of an additional
        // action cannot stand in for the entry's own.
        if (!inMainGroup) {
            continue;
        }
        if (key == "TryExec") {
            sawTryExec = true;
        } else if (key == "Type" || key == "Exec") {
            std::optional<std::string_view>& slot = key == "Type" ? type : exec;
            // A second Type or Exec is refused rather than choosing between the two. Type is
            // compared as raw text below, so a value with a backslash is refused too; Exec is
            // unescaped later.
            if (slot || (key == "Type" && value.find('\\') != std::string_view::npos)) {
                return false;
            }
            slot = value;
        }
    }
    if (!sawMainGroup || sawTryExec || type != std::string_view("Application") || !exec) {
        return false;
    }
    // The program is the first word of Exec, after the value's escapes and the command's quoting.
    const std::optional<std::string> command = unescapedValue(*exec);
    if (!command) {
        return false;
    }
    // The order of the two steps matters. Inside double quotes, \\$ in the file is \$ after the
    // value's escapes are undone and $ after the command's quoting; splitting first would read the
    // backslashes differently.
    const std::optional<std::vector<std::string>> words = commandWords(*command);
    if (!words || words->empty()) {
        return false;
    }
    const std::string& program = words->front();
    // A field code in the program's own name is not modelled.
    if (program.empty() || program.find('%') != std::string::npos) {
        return false;
    }
    // A program with a slash is taken as a path and not looked up in the search path, so "bin/app"
    // is refused as relative. A bare name is tried in the folders below.
    if (program.find('/') != std::string::npos) {
        return isAbsolute(program) && isExecutableFile(program);
    }
    for (const std::string& dir : environment.searchPath) {
        if (isExecutableFile(joinPath(dir, program))) {
            return true;
        }
    }
    return false;
}

// ---- sure that nothing is installed ----

constexpr int kMostFilesScanned = 4000;
// The starting folder has depth 0, so folders down to depth 8 are read and one found inside those
// makes the scan fail. This also ends a walk round a loop of links, since links are followed.
constexpr int kDeepestFolder = 8;
constexpr off_t kLargestScanned = 4 * 1024 * 1024;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Searches without regard to ASCII case. The needle must already be in lower case, as just the
// text is folded. An empty needle answers false, which would pass for a clean file, so
// surelyNotInstalled refuses an empty scheme beforehand.
bool mentions(std::string_view text, std::string_view lowerNeedle) {
    if (lowerNeedle.empty() || text.size() < lowerNeedle.size()) {
        return false;
    }
    for (size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < lowerNeedle.size() && lowerAscii(text[i + j]) == lowerNeedle[j]) {
            ++j;
        }
        if (j == lowerNeedle.size()) {
            return true;
        }
    }
    return false;
}

// Unsure covers a file that mentions the needle as well as one that could not be read in full,
// since either rules out a sure no. Absent is separate because a missing list is fine, while a
// file that vanishes during a folder scan is not.
enum class Look { Absent, Clean, Unsure };

// Whether the file at `path` is absent, present without `needle`, or anything else.
Look lookInFile(const std::string& path, std::string_view needle) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // These two errors mean there is nothing at the path. Others, such as a refused
        // permission, leave open what is there.
        return errno == ENOENT || errno == ENOTDIR ? Look::Absent : Look::Unsure;
    }
    if (!S_ISREG(info.st_mode) || info.st_size > kLargestScanned) {
        return Look::Unsure;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return Look::Unsure;
    }
    std::string text(static_cast<size_t>(info.st_size) + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got > static_cast<size_t>(info.st_size)) {
        return Look::Unsure;
    }
    text.resize(got);
    return mentions(text, needle) ? Look::Unsure : Look::Clean;
}

// Runs `visit` on each name in `dir` (but "." and "..") until it answers false. True when every answer
// was true and the folder was read to its end, or when the folder is absent and `absentIsClean`.
template <typename Visit>
bool everyName(const std::string& dir, bool absentIsClean, Visit visit) {
    DIR* stream = ::opendir(dir.c_str());
    if (!stream) {
        return absentIsClean && (errno == ENOENT || errno == ENOTDIR);
    }
    bool clean = true;
    while (clean) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before each call because visit may have left an older error in it.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            clean = errno == 0;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            clean = visit(name);
        }
    }
    ::closedir(stream);
    return clean;
}

// Every file below `dir` (followed through links, as the desktop-entry scan does) is readable and free
// of `needle`; an absent folder is too.
bool folderIsClean(const std::string& dir, std::string_view needle, int depth, int* files) {
    // Only the starting folder may be absent; a subfolder that was just listed and cannot be
    // opened makes the result false.
    return everyName(dir, depth == 0, [&](std::string_view name) {
        const std::string path = joinPath(dir, name);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // A dangling link names nothing a loader could read.
            return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        }
        if (S_ISDIR(info.st_mode)) {
            return depth < kDeepestFolder && folderIsClean(path, needle, depth + 1, files);
        }
        // The counter is shared by the whole recursion and by the caller's other folders: the
        // 4000th file is still read and the 4001st ends the scan with false.
        return ++*files <= kMostFilesScanned && lookInFile(path, needle) == Look::Clean;
    });
}

// Every file name that could give `desktopId`: each dash may stand for a folder separator.
bool anyCandidateFileExists(const std::string& dir, std::string_view desktopId) {
    std::vector<size_t> dashes;
    for (size_t i = 0; i < desktopId.size(); ++i) {
        if (desktopId[i] == '-') {
            dashes.push_back(i);
        }
    }
    // Ten dashes already mean 1024 names to test. Beyond that the answer is true, the cautious one
    // here, because the caller then declines to say that nothing is installed.
    if (dashes.size() > 10) {
        return true;
    }
    // Each bit of mask decides one dash: "a-b-c.desktop" has two, so the four masks give a-b-c,
    // a/b-c, a-b/c and a/b/c, each with the ending. Mask 0 is the name unchanged.
    for (unsigned mask = 0; mask < (1u << dashes.size()); ++mask) {
        std::string name(desktopId);
        for (size_t k = 0; k < dashes.size(); ++k) {
            if (mask & (1u << k)) {
                name[dashes[k]] = '/';
            }
        }
        struct stat info {};
        // lstat does not follow links, so a dangling link with such a name counts as existing. An
        // error other than a missing path also counts, as the file may be there.
        if (::lstat(joinPath(dir, name).c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
            return true;
        }
    }
    return false;
}

// The user's folder of a kind (its variable, else that place in the home folder), then the system's
// (their variable, else the defaults), as GLib reads them; false when something is not absolute.
bool xdgFolders(const char* userVariable, const char* inHome, const char* systemVariable,
                const char* systemDefault, std::vector<std::string>* out) {
    // A variable set to an empty string is treated as unset. The user's folder goes in first, and
    // hasLoadableDesktopEntry depends on that order because the first folder holding the file
    // decides.
    const char* user = std::getenv(userVariable);
    if (user && *user) {
        if (!isAbsolute(user)) {
            return false;
        }
        out->emplace_back(user);
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !isAbsolute(home)) {
            return false;
        }
        out->push_back(joinPath(home, inHome));
    }
    const char* system = std::getenv(systemVariable);
    const auto systemDirs = absoluteList(system && *system ? system : systemDefault);
    if (!systemDirs) {
        return false;
    }
    out->insert(out->end(), systemDirs->begin(), systemDirs->end());
    return true;
}

}  // namespace

// Accepts one flat object whose values are plain strings, true, false or null. A number, a nested
// value or an escape gives false even in valid JSON, so false means "not recognised here" and not
// "malformed".
bool isAvailabilityCheck(std::string_view payload) {
    JsonScanner scanner(payload);
    scanner.skipWhitespace();
    if (!scanner.take('{')) {
        return false;
    }
    std::vector<std::string_view> keys;
    std::optional<std::string_view> action;
    scanner.skipWhitespace();
    if (!scanner.take('}')) {
        while (true) {
            scanner.skipWhitespace();
            std::string_view key;
            if (!scanner.string(&key)) {
                return false;
            }
            // With a repeated key it would be open which value counts, so such a message is not
            // recognised.
            for (const std::string_view& seen : keys) {
                if (seen == key) {
                    return false;
                }
            }
            keys.push_back(key);
            scanner.skipWhitespace();
            if (!scanner.take(':')) {
                return false;
            }
            scanner.skipWhitespace();
            std::string_view text;
            if (scanner.string(&text)) {
                if (key == "action") {
                    action = text;
                }
            } else if (!scanner.takeWord("true") && !scanner.takeWord("false") && !scanner.takeWord("null")) {
                return false;
            }
            scanner.skipWhitespace();
            if (scanner.take('}')) {
                break;
            }
            // After a comma the loop wants another key, so a trailing comma as in {"a":true,}
            // fails at the closing brace.
            if (!scanner.take(',')) {
                return false;
            }
        }
    }
    scanner.skipWhitespace();
    // Text after the object fails the atEnd test. An action that is missing or not a string leaves
    // the optional empty, which does not equal the expected word.
    return scanner.atEnd() && action == std::string_view("check_app_availability");
}

std::optional<DesktopEnvironment> desktopEnvironmentFromProcess() {
    DesktopEnvironment environment;
    if (!xdgFolders("XDG_DATA_HOME", ".local/share", "XDG_DATA_DIRS", "/usr/local/share/:/usr/share/",
                    &environment.dataDirs) ||
        !xdgFolders("XDG_CONFIG_HOME", ".config", "XDG_CONFIG_DIRS", "/etc/xdg", &environment.configDirs)) {
        return std::nullopt;
    }
    for (const std::string& dir : environment.dataDirs) {
        environment.applicationDirs.push_back(joinPath(dir, "applications"));
    }
    const char* path = std::getenv("PATH");
    if (!path) {
        return std::nullopt;
    }
    // Relative and empty entries are skipped: finding the program elsewhere is enough to be sure.
    std::string_view rest(path);
    while (true) {
        const size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (isAbsolute(entry)) {
            environment.searchPath.emplace_back(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return environment;
}

bool hasLoadableDesktopEntry(const DesktopEnvironment& environment, std::string_view desktopId) {
    // A dash could also stand for a subfolder, giving several possible files per folder. Without
    // one there is a single path to try in each.
    if (desktopId.find('-') != std::string_view::npos || desktopId.find('/') != std::string_view::npos) {
        return false;
    }
    for (const std::string& dir : environment.applicationDirs) {
        bool exists = false;
        const std::optional<std::string> text = readSmallFile(joinPath(dir, desktopId), &exists);
        if (exists) {
            // The first folder that has the file settles the answer: an unusable entry in the
            // user's folder hides a good one in a system folder, so the search does not go on.
            return text && isLoadableApplicationEntry(*text, environment);
        }
    }
    return false;
}

// True only after four searches find nothing: files that could carry one of the ids, the scheme's
// name in the application folders, in the MIME lists and in the default-handler lists. The first
// doubt returns false. The id test comes first because it needs a few lstat calls, while the
// others read whole files.
bool surelyNotInstalled(const DesktopEnvironment& environment,
                        const std::vector<std::string_view>& desktopIds, std::string_view scheme) {
    if (scheme.empty() || desktopIds.empty()) {
        return false;
    }
    std::string needle;
    for (const char c : scheme) {
        needle += lowerAscii(c);
    }
    for (const std::string& dir : environment.applicationDirs) {
        for (const std::string_view id : desktopIds) {
            if (id.empty() || id.find('/') != std::string_view::npos || anyCandidateFileExists(dir, id)) {
                return false;
            }
        }
    }
    int files = 0;
    for (const std::string& dir : environment.applicationDirs) {
        if (!folderIsClean(dir, needle, 0, &files)) {
            return false;
        }
    }
    // The MIME database may alias a type to the scheme's or give it a parent.
    for (const std::string& dir : environment.dataDirs) {
        for (const char* list : {"mime/aliases", "mime/subclasses"}) {
            // Absent and Clean both pass here, since a data folder need not have these lists.
            if (lookInFile(joinPath(dir, list), needle) == Look::Unsure) {
                return false;
            }
        }
    }
    // The settings folders hold the default handlers: mimeapps.list and its desktop-specific kin.
    for (const std::string& dir : environment.configDirs) {
        const bool clean = everyName(dir, true, [&](std::string_view name) {
            constexpr std::string_view kList{"mimeapps.list"};
            // Matches by ending, so "mimeapps.list" and "gnome-mimeapps.list" are read, while
            // other names pass unread. The length test comes first because the subtraction would
            // wrap round for a shorter name.
            return name.size() < kList.size() || name.substr(name.size() - kList.size()) != kList ||
                   lookInFile(joinPath(dir, name), needle) != Look::Unsure;
        });
        if (!clean) {
            return false;
        }
    }
    return true;
}

}  // namespace quenbrook::hostquick
