// The browsers' native-messaging host as they start it: reads one framed message from standard input
// and writes exactly one framed reply to standard output. It links nothing but the C and C++ runtimes,
// so it starts about as fast as a process can. When the message asks whether the program is installed
// and a loadable desktop entry says so, it answers at once; every other message (and every case it is
// not sure of) goes, with the bytes read so far, to the full handler beside it, which answers exactly
// as it always did. It also says "not installed" itself when nothing GIO could find names the program
// or its URL scheme.
#include "HostQuickPath.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace quenbrook;

namespace {

constexpr const char* kHostName = "QuenbrookSafariExtension";
constexpr uint32_t kMaximumLength = 4u * 1024u * 1024u;

void logError(const char* what, int number) {
    std::fprintf(stderr, "%s[%d] error: %s: %s\n", kHostName, static_cast<int>(getpid()), what,
                 std::strerror(number));
}

// Appends up to `size` bytes from `fd`; returns how many arrived before the end of input.
size_t readInto(int fd, std::string* buffer, size_t size) {
    const size_t before = buffer->size();
    buffer->resize(before + size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer->data() + before + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    buffer->resize(before + done);
    return done;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void writeFrame(std::string_view payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    std::string frame(reinterpret_cast<const char*>(&length), sizeof length);
    frame.append(payload);
    writeAll(1, frame);
}

std::string directoryOfThisProgram() {
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0) {
        return {};
    }
    path.resize(static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// Replaces this process by the full handler, its standard input holding exactly the bytes read here.
// Returns only when that failed.
void handOver(const std::string& consumed, char** argv) {
    const int fd = ::memfd_create("native-message", 0);
    if (fd < 0) {
        logError("memfd_create", errno);
        return;
    }
    if (!writeAll(fd, consumed) || ::lseek(fd, 0, SEEK_SET) != 0 || ::dup2(fd, 0) != 0) {
        logError("Could not pass the message on", errno);
        ::close(fd);
        return;
    }
    ::close(fd);
    const std::string handler = directoryOfThisProgram() + std::string(hostquick::kFullHandlerExecutable);
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(handler.c_str()));
    for (char** argument = argv + 1; *argument; ++argument) {
        arguments.push_back(*argument);
    }
    arguments.push_back(nullptr);
    ::execv(handler.c_str(), arguments.data());
    logError(handler.c_str(), errno);
}

}  // namespace

int main(int /*argc*/, char* argv[]) {
    std::string consumed;
    const bool gotHeader = readInto(0, &consumed, 4) == 4;
    uint32_t length = 0;
    if (gotHeader) {
        std::memcpy(&length, consumed.data(), sizeof length);
    }
    if (gotHeader && length <= kMaximumLength && readInto(0, &consumed, length) == length &&
        std::getenv("QUENBROOK_EXTENSION_DEBUG") == nullptr &&
        hostquick::isAvailabilityCheck(std::string_view(consumed).substr(4))) {
        const auto environment = hostquick::desktopEnvironmentFromProcess();
        if (environment && hostquick::hasLoadableDesktopEntry(*environment, hostquick::kMainDesktopId)) {
            writeFrame(hostquick::kInstalledReply);
            return 0;
        }
        if (environment &&
            hostquick::surelyNotInstalled(
                *environment, {hostquick::kMainDesktopId, hostquick::kSubscriptionEditionDesktopId},
                hostquick::kAddURLScheme)) {
            writeFrame(hostquick::kNotInstalledReply);
            return 0;
        }
    }
    handOver(consumed, argv);
    writeFrame(R"({"success":false,"error":"Failed to open Quenbrook"})");
    return 0;
}
