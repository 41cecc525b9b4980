/*
 * Runs transfers on real files in a temporary home and checks what is left on disk, in the Trash,
 * in the completion and at the presenter. Most cases are rows of one table: a row arranges its
 * sources and seams, run() starts the service on a background queue and waits until the completion
 * has come on the main queue, then shared checks and the row's own look at the result. The later
 * tests hold a copy at a chosen point through the same seams, or run it in a helper process. Seams
 * must be set before the transfer starts, because the work queue reads them.
 */
#include "sidebar/FileTransferService.h"

#include "platform/files/NoReplaceRename.h"

#include "CaseNames.h"
#include "LogCapture.h"
#include "TempHome.h"
#include "TestPaths.h"
#include "WaitFor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using quenbrook::FileManager;
using quenbrook::FileTransferPresenting;
using quenbrook::FileTransferResolution;
using quenbrook::FileTransferService;
using quenbrook::platform::DispatchQueue;
using quenbrook::platform::Error;
using quenbrook::test::TempHome;

namespace {

// Answers the conflict question as scripted and remembers what it was asked and told.
class ScriptedPresenter : public FileTransferPresenting {
  public:
    // Given back for each question of a transfer without being changed by it, so one value decides
    // all conflicts of a case.
    FileTransferResolution answer = FileTransferResolution::stop;
    struct Question {
        QStringList names;
        bool copying = false;
        bool allowsSkip = false;
    };
    // Kept as a list so that a test can tell one question about several names from several
    // questions.
    QList<Question> questions;
    // One entry for each report, holding all errors of that report. Eleven failures told together
    // give one entry of size eleven, while eleven separate reports would give eleven entries.
    QList<QList<Error>> reports;
    bool calledOffMain = false;

    FileTransferResolution presentConflict(const QStringList& names, bool copying, bool allowsSkip) override {
        // The flag is gathered with |=, so one call from the wrong thread stays visible even when
        // later calls come from the right one.
        calledOffMain |= !DispatchQueue::isMainThread();
        questions.append({names, copying, allowsSkip});
        return answer;
    }
    void presentFailures(const QList<Error>& errors, bool) override {
        calledOffMain |= !DispatchQueue::isMainThread();
        reports.append(errors);
    }

    // The progress shown: the updates it had, and a stop pressed at the first one past zero bytes
    // when `stopsAtFirstBytes`.
    bool stopsAtFirstBytes = false;
    // This counter and stopPressed are atomic because copies held in a progress callback poll them
    // on the work queue while the main queue sets them. The updates and the total are plain
    // values, which the tests read once the completion has come.
    std::atomic<int> progressShown{0};
    std::atomic<bool> stopPressed{false};
    QList<qint64> updates;
    qint64 total = 0;
    // The returned object writes back into this presenter through a plain pointer, so the
    // presenter has to outlive each progress it hands out. The fixture's shared pointer sees to
    // that as long as the fixture stands.
    std::unique_ptr<quenbrook::FileTransferProgress> presentProgress(bool,
                                                                     std::function<void()> cancel) override {
        calledOffMain |= !DispatchQueue::isMainThread();
        ++progressShown;
        class Recorder : public quenbrook::FileTransferProgress {
          public:
            Recorder(ScriptedPresenter* owner, std::function<void()> cancel)
                : owner_(owner), cancel_(std::move(cancel)) {}
            void update(qint64 done, qint64 totalBytes, const QString&) override {
                owner_->updates.append(done);
                owner_->total = totalBytes;
                // An update with zero bytes does not press stop, so the copy is known to have
                // begun by then. The flag also keeps later updates from cancelling a second time.
                if (owner_->stopsAtFirstBytes && done > 0 && !owner_->stopPressed) {
                    // The cancel comes before the flag is set. A copy waiting on the work queue
                    // goes on as soon as it sees the flag and asks at once whether to continue; in
                    // the other order it could ask before the cancel had happened.
                    cancel_();
                    owner_->stopPressed = true;
                }
            }

          private:
            ScriptedPresenter* owner_;
            std::function<void()> cancel_;
        };
        return std::make_unique<Recorder>(this, std::move(cancel));
    }
};

// The real file manager with seams: code run before a copy starts, and steps made to fail.
class SeamFileManager : public FileManager {
  public:
    // Called on the queue the copy runs on, not on the test's thread, with the paths of this step.
    // For a copy made under a hidden name, `to` is therefore that hidden path and not the final
    // one.
    std::function<void(const QString& from, const QString& to)> beforeCopy;
    // Asked after beforeCopy. Answering true gives a read-only error that names the destination
    // and leaves the disk as it was, since the real copy is not called.
    std::function<bool(const QString& from, const QString& to)> failCopy;
    // Sees each move made through the manager, so a test that wants one step to fail compares `to`
    // with the path of that step and lets the others through.
    std::function<bool(const QString& from, const QString& to)> failMove;
    bool failRestore = false;
    // As on a file system without unnamed files: every copy goes through a hidden name.
    bool noUnnamedFiles = false;

    // Wraps the copy's progress callback (a test holding the copy at its first chunk).
    std::function<std::function<bool(qint64)>(std::function<bool(qint64)>)> wrapProgress;

    bool copyItem(const QString& from, const QString& to, Error* error,
                  const std::function<bool(qint64)>& progress) override {
        // Runs before the failure is looked at, so a case can change the disk and still let the
        // copy fail afterwards.
        if (beforeCopy) {
            beforeCopy(from, to);
        }
        if (failCopy && failCopy(from, to)) {
            // The caller may pass no error object; the failure is then told by the return value
            // alone.
            if (error) {
                *error =
                    Error(QStringLiteral("POSIX"), EROFS, to + QStringLiteral(": Read-only file system"));
            }
            return false;
        }
        // With no wrapper set the service's callback goes through as it came, so a case without
        // this seam runs the plain copy.
        return FileManager::copyItem(from, to, error, wrapProgress ? wrapProgress(progress) : progress);
    }
    PlacedCopy copyFileIntoPlace(const QString& from, const QString& to, Error* error,
                                 const std::function<bool(qint64)>& progress) override {
        // What is no plain file is copied with copyItem, which has the same seams.
        struct stat info {};
        // This answer comes before the two seams below, so the copyItem call that follows it is
        // the one that runs them. A beforeCopy that may run just once, such as one fulfilling a
        // promise, relies on this. The kind is read with lstat, which makes a link count as a link
        // even when it points to a plain file. A source that does not exist fails lstat and goes
        // on to the real call, which reports it in its own way.
        if (noUnnamedFiles ||
            (::lstat(QFile::encodeName(from).constData(), &info) == 0 && !S_ISREG(info.st_mode))) {
            return PlacedCopy::notPossible;
        }
        if (beforeCopy) {
            beforeCopy(from, to);
        }
        if (failCopy && failCopy(from, to)) {
            if (error) {
                *error =
                    Error(QStringLiteral("POSIX"), EROFS, to + QStringLiteral(": Read-only file system"));
            }
            return PlacedCopy::failed;
        }
        return FileManager::copyFileIntoPlace(from, to, error,
                                              wrapProgress ? wrapProgress(progress) : progress);
    }
    bool moveItem(const QString& from, const QString& to, Error* error) override {
        // A failed move returns before the real one is tried, so the source stays under its old
        // name and the caller has to deal with a half-finished replacement.
        if (failMove && failMove(from, to)) {
            if (error) {
                *error = Error(QStringLiteral("POSIX"), EIO, to + QStringLiteral(": Input/output error"));
            }
            return false;
        }
        return FileManager::moveItem(from, to, error);
    }
    bool restoreItemFromTrash(const QString& trashedPath, const QString& originalPath,
                              Error* error) override {
        // The trashed item is left where it is, which lets a test check that its contents survive
        // a restore that did not work.
        if (failRestore) {
            if (error) {
                *error = Error(QStringLiteral("POSIX"), EIO,
                               originalPath + QStringLiteral(": Input/output error"));
            }
            return false;
        }
        return FileManager::restoreItemFromTrash(trashedPath, originalPath, error);
    }
};

// Restores the system's rename however a test ends.
struct RenameSeam {
    // The replacement is set through a free function and so holds for the whole program, not for
    // one service. Two of these alive at once would not nest: the first one destroyed puts the
    // system's call back for both.
    explicit RenameSeam(quenbrook::platform::NoReplaceRenameCall call) {
        quenbrook::platform::setNoReplaceRenameCallForTesting(std::move(call));
    }
    ~RenameSeam() { quenbrook::platform::setNoReplaceRenameCallForTesting(nullptr); }
};

// Fails with EEXIST when something stands at `to`, instead of replacing it. Like the system call
// it returns 0 or -1 with the reason in errno, which is the form a replacement call has to keep.
int realRename(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

// An unreadable or missing file gives a marker instead of empty bytes, so it cannot pass for an
// empty file, and the failed comparison says what happened.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Makes the parent folders first, so a name such as "folder/inner.txt" creates the folder too. A
// failed open ends this helper but not the test that called it, and an existing file is emptied
// before it is written.
void write(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Looks at the entry itself and does not follow it, so a dangling link answers true while a copy
// of the linked file answers false.
bool isLink(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

// True for a dangling link as well, because lstat asks about the name and not about what it leads
// to. A check that follows links would call such a name free.
bool exists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Everything in the folder but our hidden work siblings would show up here too.
QStringList entries(const QString& folder) {
    // Hidden brings in names that start with a dot, and System brings in dangling links, FIFOs and
    // sockets, which Qt leaves out otherwise. The result is sorted by name, so it can be compared
    // with a fixed list: "folder" comes before "m.txt" however they were made.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The folders of one case: sources in "a" and "b", the target folder "target", the Trash in the
// temporary home's data folder.
struct Fixture {
    // The paths below are built from it while the members are initialised, so it has to stay the
    // first one. It is also destroyed last.
    TempHome home;
    QString a = home.filePath(QStringLiteral("a"));
    QString b = home.filePath(QStringLiteral("b"));
    // Not const on purpose of the cases: an arrange step may point it elsewhere, and the transfer
    // reads it after that step.
    QString target = home.filePath(QStringLiteral("target"));
    // Only the path is formed here and the folder is not made, so before something is trashed a
    // look at it finds nothing.
    QString trashFiles = home.filePath(QStringLiteral(".local/share/Trash/files"));
    std::shared_ptr<SeamFileManager> files = std::make_shared<SeamFileManager>();
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    Fixture() {
        QDir().mkpath(a);
        QDir().mkpath(b);
        QDir().mkpath(target);
    }
    QString in(const QString& folder, const char* name) const {
        return folder + QLatin1Char('/') + QString::fromUtf8(name);
    }
};

struct Outcome {
    QStringList transferred;  // names
    QStringList skipped;      // names
    QList<Error> failed;
    int completions = 0;
    // Starts true and is narrowed with &=, so a single completion from another thread turns it
    // false for good. With no completion at all it stays true, which is why the count is checked
    // beside it.
    bool completedOnMain = true;
};

// A path that ends in a slash has an empty file name in Qt. The case with the slashed folder
// expects "slashed", so it also shows that the completion lists the item without the slash.
QString nameOf(const QUrl& url) {
    return QFileInfo(url.toLocalFile()).fileName();
}

// Returns what the completion delivered, with URLs cut down to names so that cases can be compared
// without the temporary path. The completion writes into the local outcome by reference, and the
// service is held here until the wait is over.
Outcome run(Fixture& f, const QList<QUrl>& sources, const QUrl& folder, bool copy) {
    Outcome outcome;
    auto service = FileTransferService::create(f.files, f.presenter,
                                               DispatchQueue::global(DispatchQueue::Priority::High));
    service->startTransfer(
        sources, folder, copy,
        [&outcome](const QList<QUrl>& transferred, const QList<QUrl>& skipped, const QList<Error>& failed) {
            outcome.completedOnMain &= DispatchQueue::isMainThread();
            ++outcome.completions;
            for (const QUrl& url : transferred) {
                outcome.transferred.append(nameOf(url));
            }
            for (const QUrl& url : skipped) {
                outcome.skipped.append(nameOf(url));
            }
            outcome.failed = failed;
        });
    EXPECT_TRUE(quenbrook::test::waitUntil([&] { return outcome.completions > 0; }, 20000));
    // The wait ends at the first completion. Draining the queue afterwards gives a second one the
    // chance to arrive and be counted, so the check for exactly one means something.
    EXPECT_TRUE(quenbrook::test::drainMainQueue());
    return outcome;
}

QList<QUrl> urls(const QStringList& paths) {
    QList<QUrl> list;
    for (const QString& path : paths) {
        list.append(QUrl::fromLocalFile(path));
    }
    return list;
}

// One row of the table. The defaults are expectations as well: a row that leaves out questions
// demands that none was asked, and one that leaves out failures demands that nothing was reported.
struct TransferCase {
    // Rows name only the fields they need; the others stay empty, zero or false.
    const char* name = nullptr;
    bool copy = false;
    // Without a value this is the enumerator equal to zero, so rows that may meet a conflict name
    // their answer.
    FileTransferResolution answer{};
    // Makes the files and seams; answers the dropped sources.
    std::function<QList<QUrl>(Fixture&)> arrange{};
    // What the completion lists and the presenter must show.
    QStringList transferred{};
    QStringList skipped{};
    int failures = 0;
    const char* failureMentions = nullptr;  // text the first error must contain, or null
    int questions = 0;                      // how often the conflict question was asked
    bool allowsSkip = false;                // what the question offered (when asked)
    // Runs after the shared checks. A fatal check among those ends the test before this is
    // reached.
    std::function<void(Fixture&, const Outcome&)> verify{};
    // Stands in for the no-replace rename system call during the run.
    std::function<quenbrook::platform::NoReplaceRenameCall(Fixture&)> renameSeam = nullptr;
};

class TransferCases : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferCases, LeaveTheFilesAsTheUserExpects) {
    const TransferCase& c = GetParam();
    Fixture f;
    f.presenter->answer = c.answer;
    // Comes before the rename seam is in place, so the files are made with the real system calls,
    // and before f.target is read, so that a row may replace the target folder.
    const QList<QUrl> sources = c.arrange(f);
    std::optional<RenameSeam> seam;
    if (c.renameSeam) {
        seam.emplace(c.renameSeam(f));
    }
    const Outcome outcome = run(f, sources, QUrl::fromLocalFile(f.target), c.copy);
    // The system's rename is back before the checks start, so they look at the disk without the
    // replacement in the way.
    seam.reset();

    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.completedOnMain);
    EXPECT_FALSE(f.presenter->calledOffMain);
    EXPECT_EQ(outcome.transferred, c.transferred);
    EXPECT_EQ(outcome.skipped, c.skipped);
    // Fatal because the code below takes the first error of the list, which must not be empty
    // then.
    ASSERT_EQ(outcome.failed.size(), c.failures)
        << (outcome.failed.isEmpty() ? std::string() : outcome.failed.first().message.toStdString());
    // However many items failed, the user gets one report holding all of them. Without failures
    // there must be no report at all, not even an empty one.
    if (c.failures > 0) {
        ASSERT_EQ(f.presenter->reports.size(), 1);
        EXPECT_EQ(f.presenter->reports.first().size(), c.failures);
        if (c.failureMentions) {
            EXPECT_TRUE(outcome.failed.first().message.contains(QString::fromUtf8(c.failureMentions)))
                << outcome.failed.first().message.toStdString();
        }
    } else {
        EXPECT_TRUE(f.presenter->reports.isEmpty());
    }
    // Fatal for the same reason as the failure count: the first question is read next.
    ASSERT_EQ(f.presenter->questions.size(), c.questions);
    if (c.questions > 0) {
        EXPECT_EQ(f.presenter->questions.first().allowsSkip, c.allowsSkip);
        EXPECT_EQ(f.presenter->questions.first().copying, c.copy);
    }
    // No half-made item is ever left behind.
    for (const QString& entry : entries(f.target)) {
        EXPECT_FALSE(entry.contains(QStringLiteral(".quenbrook-"))) << entry.toStdString();
    }
    if (c.verify) {
        c.verify(f, outcome);
    }
}

const auto kCopy = true;
const auto kMove = false;
const auto kStop = FileTransferResolution::stop;
const auto kSkip = FileTransferResolution::skip;
const auto kReplace = FileTransferResolution::replace;

QStringList names(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* n : list) {
        out.append(QString::fromUtf8(n));
    }
    return out;
}

// Builds the table. The fields of a row have to follow the order in which TransferCase declares
// them, as C++ demands for designated initializers, and the name also becomes part of the test's
// name.
std::vector<TransferCase> transferCases() {
    std::vector<TransferCase> cases;
    // The answer is replace although no question is expected. If the service did ask, the file
    // would be sent to the Trash to make room for itself, and both checks in verify would notice.
    cases.push_back({.name = "file onto its own folder is skipped without a question",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.target, "a.txt"), "mine");
                             return urls({f.in(f.target, "a.txt")});
                         },
                     .skipped = names({"a.txt"}),
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "a.txt")), "mine");
                             EXPECT_FALSE(exists(f.trashFiles + QStringLiteral("/a.txt")));
                         }});
    // Nothing is in the target at first, so the conflict is between the two sources. The first
    // goes in, the second replaces it and the first ends in the Trash. Both count as transferred,
    // so the name is listed twice although one file remains. One of two items conflicts, so the
    // question offers to skip.
    cases.push_back({.name = "same name from two folders answered replace puts the second in",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "n.txt"), "first");
                             write(f.in(f.b, "n.txt"), "second");
                             return urls({f.in(f.a, "n.txt"), f.in(f.b, "n.txt")});
                         },
                     .transferred = names({"n.txt", "n.txt"}),
                     .questions = 1,
                     .allowsSkip = true,
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "n.txt")), "second");
                             EXPECT_EQ(readAll(f.trashFiles + QStringLiteral("/n.txt")), "first");
                         }});
    // The same two sources with the other answer: the second is left where it is and listed as
    // skipped, and the first keeps the name it was given.
    cases.push_back(
        {.name = "same name from two folders answered skip puts only the first in",
         .copy = kCopy,
         .answer = kSkip,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "n.txt"), "first");
                 write(f.in(f.b, "n.txt"), "second");
                 return urls({f.in(f.a, "n.txt"), f.in(f.b, "n.txt")});
             },
         .transferred = names({"n.txt"}),
         .skipped = names({"n.txt"}),
         .questions = 1,
         .allowsSkip = true,
         .verify = [](Fixture& f, const Outcome&) { EXPECT_EQ(readAll(f.in(f.target, "n.txt")), "first"); }});
    // The one item dropped is also the one that conflicts. Skipping it would leave nothing to do
    // and so equal stopping, hence the expected allowsSkip of false, which is the default here.
    cases.push_back({.name = "all items conflicting offers no skip and stop touches nothing",
                     .copy = kMove,
                     .answer = kStop,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "x.txt"), "new");
                             write(f.in(f.target, "x.txt"), "old");
                             return urls({f.in(f.a, "x.txt")});
                         },
                     .skipped = names({"x.txt"}),
                     .questions = 1,
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "x.txt")), "old");
                             EXPECT_EQ(readAll(f.in(f.a, "x.txt")), "new");
                         }});
    // The question comes before the first item is copied, since otherwise plain.txt would already
    // be in the target when stop is answered. Items without a conflict are then listed as skipped
    // too.
    cases.push_back(
        {.name = "stop leaves the plain items too",
         .copy = kCopy,
         .answer = kStop,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "plain.txt"), "p");
                 write(f.in(f.a, "x.txt"), "new");
                 write(f.in(f.target, "x.txt"), "old");
                 return urls({f.in(f.a, "plain.txt"), f.in(f.a, "x.txt")});
             },
         .skipped = names({"plain.txt", "x.txt"}),
         .questions = 1,
         .allowsSkip = true,
         .verify = [](Fixture& f, const Outcome&) { EXPECT_EQ(entries(f.target), names({"x.txt"})); }});
    // Skip concerns the conflicting item alone: of three items, 1.txt and 3.txt go in, 2.txt keeps
    // its old contents, and the transferred names keep the order of the drop.
    cases.push_back(
        {.name = "one conflict among several answered skip",
         .copy = kCopy,
         .answer = kSkip,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "1.txt"), "1");
                 write(f.in(f.a, "2.txt"), "2");
                 write(f.in(f.a, "3.txt"), "3");
                 write(f.in(f.target, "2.txt"), "old");
                 return urls({f.in(f.a, "1.txt"), f.in(f.a, "2.txt"), f.in(f.a, "3.txt")});
             },
         .transferred = names({"1.txt", "3.txt"}),
         .skipped = names({"2.txt"}),
         .questions = 1,
         .allowsSkip = true,
         .verify = [](Fixture& f, const Outcome&) { EXPECT_EQ(readAll(f.in(f.target, "2.txt")), "old"); }});
    // Pins the order of a replacement: the new item is copied in full before the old one is
    // touched. If the old one went to the Trash first, the failing copy would leave it there, and
    // the check on the Trash would find it.
    cases.push_back({.name = "replace over an item whose copy fails keeps the item in place",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "r.txt"), "new");
                             write(f.in(f.target, "r.txt"), "old");
                             f.files->failCopy = [](const QString&, const QString&) { return true; };
                             return urls({f.in(f.a, "r.txt")});
                         },
                     .failures = 1,
                     .failureMentions = "r.txt",
                     .questions = 1,
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "r.txt")), "old");
                             EXPECT_FALSE(exists(f.trashFiles + QStringLiteral("/r.txt")));
                         }});
    // The seam refuses the last move alone, the one onto the final name, so the copy and the trip
    // to the Trash have already worked. The old item then has to come back. The info folder is
    // checked as well because the desktop Trash keeps a record file for each item, and a restore
    // that left it behind would leave an entry with no file.
    cases.push_back(
        {.name = "replace whose final step fails brings the item back from the Trash",
         .copy = kCopy,
         .answer = kReplace,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "r.txt"), "new");
                 write(f.in(f.target, "r.txt"), "old");
                 const QString destination = f.in(f.target, "r.txt");
                 f.files->failMove = [destination](const QString&, const QString& to) {
                     return to == destination;
                 };
                 return urls({f.in(f.a, "r.txt")});
             },
         .failures = 1,
         .failureMentions = "r.txt",
         .questions = 1,
         .verify =
             [](Fixture& f, const Outcome&) {
                 EXPECT_EQ(readAll(f.in(f.target, "r.txt")), "old");
                 EXPECT_FALSE(exists(f.trashFiles + QStringLiteral("/r.txt")));
                 EXPECT_TRUE(entries(f.home.filePath(QStringLiteral(".local/share/Trash/info"))).isEmpty());
             }});
    // Here the way back fails as well, which gives two errors for one item: first the failed move,
    // then RestoreFailed. The old contents now exist only in the Trash, so the second error has to
    // carry the full path there for the user to find them.
    cases.push_back({.name = "a failed restore is reported with its Trash path",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "r.txt"), "new");
                             write(f.in(f.target, "r.txt"), "old");
                             const QString destination = f.in(f.target, "r.txt");
                             f.files->failMove = [destination](const QString&, const QString& to) {
                                 return to == destination;
                             };
                             f.files->failRestore = true;
                             return urls({f.in(f.a, "r.txt")});
                         },
                     .failures = 2,
                     .failureMentions = "r.txt",
                     .questions = 1,
                     .verify =
                         [](Fixture& f, const Outcome& outcome) {
                             const QString trashed = f.trashFiles + QStringLiteral("/r.txt");
                             EXPECT_EQ(readAll(trashed), "old");
                             EXPECT_EQ(outcome.failed.last().code, FileTransferService::RestoreFailed);
                             EXPECT_TRUE(outcome.failed.last().message.contains(trashed))
                                 << outcome.failed.last().message.toStdString();
                             // No half copy stands in the user's file's place.
                             EXPECT_FALSE(exists(f.in(f.target, "r.txt")));
                         }});
    // The names run from missing-0 to missing-10. The first error has to name missing-0, which
    // also checks that errors keep the order of the sources. Nothing stands in the target, so no
    // question is due.
    cases.push_back({.name = "eleven missing sources are reported in one report",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             QStringList paths;
                             for (int i = 0; i < 11; ++i) {
                                 paths.append(f.a + QStringLiteral("/missing-%1").arg(i));
                             }
                             return urls(paths);
                         },
                     .failures = 11,
                     .failureMentions = "missing-0"});
    // Covers a plain file and a folder with contents in one move; the source folder must be empty
    // afterwards, with no remains of either.
    cases.push_back({.name = "moving removes the sources",
                     .copy = kMove,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "m.txt"), "m");
                             write(f.in(f.a, "folder/inner.txt"), "i");
                             return urls({f.in(f.a, "m.txt"), f.in(f.a, "folder")});
                         },
                     .transferred = names({"m.txt", "folder"}),
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_TRUE(entries(f.a).isEmpty());
                             EXPECT_EQ(readAll(f.in(f.target, "folder/inner.txt")), "i");
                         }});
    // The counterpart of the move above, with the same sources. The listing is sorted by name, so
    // "folder" is expected before "m.txt" although it was dropped second.
    cases.push_back({.name = "copying leaves the sources",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "m.txt"), "m");
                             write(f.in(f.a, "folder/inner.txt"), "i");
                             return urls({f.in(f.a, "m.txt"), f.in(f.a, "folder")});
                         },
                     .transferred = names({"m.txt", "folder"}),
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(entries(f.a), names({"folder", "m.txt"}));
                             EXPECT_EQ(readAll(f.in(f.target, "folder/inner.txt")), "i");
                             EXPECT_EQ(readAll(f.in(f.target, "m.txt")), "m");
                         }});
    // The destination is written from beforeCopy, after the scan for conflicts has found the name
    // free. No question was asked, so there is no permission to replace, and the item has to fail.
    // The last check shows that our own unfinished copy is gone too, leaving just the foreign
    // file.
    cases.push_back({.name = "a name that appears between scan and copy is not replaced",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "late.txt"), "ours");
                             const QString destination = f.in(f.target, "late.txt");
                             f.files->beforeCopy = [destination](const QString&, const QString&) {
                                 write(destination, "theirs");
                             };
                             return urls({f.in(f.a, "late.txt")});
                         },
                     .failures = 1,
                     .failureMentions = "late.txt",
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "late.txt")), "theirs");
                             EXPECT_EQ(entries(f.target), names({"late.txt"}));
                         }});
    // The link's target does not exist, so a conflict scan that follows links would take the name
    // "l" for free. The plain file is there to have one item without a conflict, which makes the
    // question offer to skip.
    const auto danglingLink = [](Fixture& f) {
        write(f.in(f.a, "plain.txt"), "p");
        write(f.in(f.a, "l"), "file");
        EXPECT_EQ(::symlink("/nonexistent/target", QFile::encodeName(f.in(f.target, "l")).constData()), 0);
        return urls({f.in(f.a, "plain.txt"), f.in(f.a, "l")});
    };
    // The link itself has to travel to the Trash, still as a link, and a plain file takes its
    // name. Writing through the link would instead try to create a file at its target.
    cases.push_back({.name = "a dangling link at the destination answered replace goes to the Trash",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange = danglingLink,
                     .transferred = names({"plain.txt", "l"}),
                     .questions = 1,
                     .allowsSkip = true,
                     .verify = [](Fixture& f, const Outcome&) {
                         EXPECT_FALSE(isLink(f.in(f.target, "l")));
                         EXPECT_EQ(readAll(f.in(f.target, "l")), "file");
                         EXPECT_TRUE(isLink(f.trashFiles + QStringLiteral("/l")));
                     }});
    cases.push_back({.name = "a dangling link at the destination answered skip stays",
                     .copy = kCopy,
                     .answer = kSkip,
                     .arrange = danglingLink,
                     .transferred = names({"plain.txt"}),
                     .skipped = names({"l"}),
                     .questions = 1,
                     .allowsSkip = true,
                     .verify = [](Fixture& f, const Outcome&) { EXPECT_TRUE(isLink(f.in(f.target, "l"))); }});
    // The plain file is held back too, as with any stop, so both names are listed as skipped.
    cases.push_back({.name = "a dangling link at the destination answered stop stays",
                     .copy = kCopy,
                     .answer = kStop,
                     .arrange = danglingLink,
                     .skipped = names({"plain.txt", "l"}),
                     .questions = 1,
                     .allowsSkip = true,
                     .verify = [](Fixture& f, const Outcome&) { EXPECT_TRUE(isLink(f.in(f.target, "l"))); }});
    // The link's file lies in "b", outside of what is dropped. The copy has to point to the same
    // path as the source link and must not turn into a second copy of the file's bytes.
    cases.push_back({.name = "a linked source stays a link",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.b, "real.txt"), "r");
                             EXPECT_EQ(::symlink(QFile::encodeName(f.in(f.b, "real.txt")).constData(),
                                                 QFile::encodeName(f.in(f.a, "link")).constData()),
                                       0);
                             return urls({f.in(f.a, "link")});
                         },
                     .transferred = names({"link"}),
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_TRUE(isLink(f.in(f.target, "link")));
                             EXPECT_EQ(QFileInfo(f.in(f.target, "link")).symLinkTarget(),
                                       f.in(f.b, "real.txt"));
                         }});
    // Reading a FIFO like a file would wait for a writer that does not come here, so it has to be
    // made anew. Its permissions are checked too: 0640 with the common mask 022 taken away is
    // still 0640, so the source really has the expected mode.
    cases.push_back(
        {.name = "a FIFO inside a dropped folder is recreated",
         .copy = kCopy,
         .answer = kReplace,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "box/note.txt"), "n");
                 EXPECT_EQ(::mkfifo(QFile::encodeName(f.in(f.a, "box/pipe")).constData(), 0640), 0);
                 return urls({f.in(f.a, "box")});
             },
         .transferred = names({"box"}),
         .verify =
             [](Fixture& f, const Outcome&) {
                 struct stat info {};
                 ASSERT_EQ(::lstat(QFile::encodeName(f.in(f.target, "box/pipe")).constData(), &info), 0);
                 EXPECT_TRUE(S_ISFIFO(info.st_mode));
                 EXPECT_EQ(info.st_mode & 0777, 0640u);
             }});
    // Binding creates the socket's entry in the folder, and it stays after the descriptor is
    // closed. The address starts zeroed and the copy of the path stops one byte short, so the path
    // ends in a zero byte. The folder fails as a whole: note.txt could be copied, yet nothing of
    // "box" may stay in the target.
    cases.push_back({.name = "a socket inside a dropped folder fails naming it",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "box/note.txt"), "n");
                             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                             sockaddr_un address{};
                             address.sun_family = AF_UNIX;
                             const QByteArray path = QFile::encodeName(f.in(f.a, "box/sock"));
                             std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
                             EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
                             ::close(fd);
                             return urls({f.in(f.a, "box")});
                         },
                     .failures = 1,
                     .failureMentions = "box/sock",
                     .verify = [](Fixture& f, const Outcome&) { EXPECT_TRUE(entries(f.target).isEmpty()); }});
    // Taking the text after the last slash would give an empty name here, and the folder's
    // contents would have no place of their own in the target.
    cases.push_back(
        {.name = "a folder URL ending in a slash lands under its name",
         .copy = kCopy,
         .answer = kReplace,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "slashed/x.txt"), "x");
                 return QList<QUrl>{QUrl::fromLocalFile(f.in(f.a, "slashed") + QLatin1Char('/'))};
             },
         .transferred = names({"slashed"}),
         .verify = [](Fixture& f,
                      const Outcome&) { EXPECT_EQ(readAll(f.in(f.target, "slashed/x.txt")), "x"); }});
    // NFS and many FUSE mounts refuse the no-replace flag.
    const auto refuseFlag = [](Fixture&) -> quenbrook::platform::NoReplaceRenameCall {
        return [](const char*, const char*) {
            // The service learns the reason from errno, as with the real call, so it is set before
            // -1 is returned.
            errno = EINVAL;
            return -1;
        };
    };
    // Folder "a" stands on another file system.
    const auto crossDevice = [](Fixture& f) -> quenbrook::platform::NoReplaceRenameCall {
        // The slash at the end makes the test one of folder membership: without it a neighbour
        // whose name merely starts with "a" would count as lying in "a" too.
        const QByteArray other = QFile::encodeName(f.a) + '/';
        return [other](const char* from, const char* to) {
            // Refuses when exactly one side lies in "a". From a/far.txt to the target this is true
            // against false and fails with EXDEV. From a hidden name in the target to the final
            // one, or from the target to the Trash, it is false against false, and the real rename
            // is used.
            if (QByteArray(from).startsWith(other) != QByteArray(to).startsWith(other)) {
                errno = EXDEV;
                return -1;
            }
            return realRename(from, to);
        };
    };
    // The refused flag must not end in a failure for a plain file. The item arrives whole, its
    // source is gone, and no question or error shows that another way was taken.
    cases.push_back({.name = "a file still moves where renames cannot refuse to replace",
                     .copy = kMove,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "f.txt"), "f");
                             return urls({f.in(f.a, "f.txt")});
                         },
                     .transferred = names({"f.txt"}),
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "f.txt")), "f");
                             EXPECT_FALSE(exists(f.in(f.a, "f.txt")));
                         },
                     .renameSeam = refuseFlag});
    // For a folder the service gives up instead of risking a rename that could replace something.
    // The error has to say why, the source keeps its contents and the target stays empty.
    cases.push_back({.name = "a folder fails clearly where renames cannot refuse to replace",
                     .copy = kMove,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "d/inner.txt"), "i");
                             return urls({f.in(f.a, "d")});
                         },
                     .failures = 1,
                     .failureMentions = "cannot rename a folder",
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.a, "d/inner.txt")), "i");
                             EXPECT_TRUE(entries(f.target).isEmpty());
                         },
                     .renameSeam = refuseFlag});
    // The move turns into a copy followed by removal of the source. The target already has a
    // "farfolder", and the answer replaces it instead of merging: inner.txt stands alone in the
    // new one, and old.txt is found in the Trash with its folder. One of two items conflicts, so
    // skip is on offer.
    cases.push_back({.name = "a move across file systems copies then removes the source",
                     .copy = kMove,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "far.txt"), "far");
                             write(f.in(f.a, "farfolder/inner.txt"), "i");
                             write(f.in(f.target, "farfolder/old.txt"), "old");
                             return urls({f.in(f.a, "far.txt"), f.in(f.a, "farfolder")});
                         },
                     .transferred = names({"far.txt", "farfolder"}),
                     .questions = 1,
                     .allowsSkip = true,
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "far.txt")), "far");
                             EXPECT_EQ(entries(f.in(f.target, "farfolder")), names({"inner.txt"}));
                             EXPECT_TRUE(entries(f.a).isEmpty());
                             EXPECT_EQ(readAll(f.trashFiles + QStringLiteral("/farfolder/old.txt")), "old");
                         },
                     .renameSeam = crossDevice});
    // The folder is dropped onto itself. A copy would need a "target" within "target", so it is
    // refused before anything is made in it.
    cases.push_back({.name = "refused when the target folder is the source",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange = [](Fixture& f) { return urls({f.target}); },
                     .failures = 1,
                     .failureMentions = "inside",
                     .verify = [](Fixture& f, const Outcome&) { EXPECT_TRUE(entries(f.target).isEmpty()); }});
    // By its text the path of the target has nothing in common with "outer", so comparing the two
    // strings would let this through. The link has to be resolved before the paths are compared.
    cases.push_back(
        {.name = "refused when the target folder lies inside the source through a link",
         .copy = kCopy,
         .answer = kReplace,
         .arrange =
             [](Fixture& f) {
                 QDir().mkpath(f.in(f.a, "outer/inner"));
                 EXPECT_EQ(::symlink(QFile::encodeName(f.in(f.a, "outer/inner")).constData(),
                                     QFile::encodeName(f.in(f.b, "shortcut")).constData()),
                           0);
                 // The drop names the folder through the link; the copy would run into itself.
                 f.target = f.in(f.b, "shortcut");
                 return urls({f.in(f.a, "outer")});
             },
         .failures = 1,
         .failureMentions = "destination folder is inside",
         .verify = [](Fixture& f,
                      const Outcome&) { EXPECT_TRUE(entries(f.in(f.a, "outer/inner")).isEmpty()); }});
    // The root folder has no last path component, so there is no name under which it could stand
    // in the target.
    cases.push_back(
        {.name = "refused when the source has no name",
         .copy = kCopy,
         .answer = kReplace,
         .arrange = [](Fixture&) { return QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/"))}; },
         .failures = 1,
         .failureMentions = "no name",
         .verify = [](Fixture& f, const Outcome&) { EXPECT_TRUE(entries(f.target).isEmpty()); }});
    // The last component is "..", which would make the destination the target's own parent folder.
    // It has to count as no name at all, although the path leads to an existing folder.
    cases.push_back({.name = "refused when the source ends in dot dot",
                     .copy = kCopy,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             write(f.in(f.a, "sub/x.txt"), "x");
                             return QList<QUrl>{
                                 QUrl::fromLocalFile(f.in(f.a, "sub") + QStringLiteral("/.."))};
                         },
                     .failures = 1,
                     .failureMentions = "no name",
                     .verify = [](Fixture& f, const Outcome&) { EXPECT_TRUE(entries(f.target).isEmpty()); }});
    // The refusal comes before the question: none is expected although "x" exists in the target
    // and the answer would be replace. The source is thus not put at stake by an answer the user
    // could not judge.
    cases.push_back({.name = "refused when the existing item contains its source",
                     .copy = kMove,
                     .answer = kReplace,
                     .arrange =
                         [](Fixture& f) {
                             // target/x/y/x dropped onto target: replacing target/x would trash the source.
                             write(f.in(f.target, "x/y/x"), "deep");
                             return urls({f.in(f.target, "x/y/x")});
                         },
                     .failures = 1,
                     .failureMentions = "contains",
                     .verify =
                         [](Fixture& f, const Outcome&) {
                             EXPECT_EQ(readAll(f.in(f.target, "x/y/x")), "deep");
                             EXPECT_FALSE(exists(f.trashFiles + QStringLiteral("/x")));
                         }});
    // Both a folder and a file in it carry tags, a mode and a time, so the check covers the order
    // of work within the copy as well: adding a file to a folder changes the folder's modification
    // time, which therefore has to be set once the contents are in.
    cases.push_back(
        {.name = "copies keep mode modification time and tags",
         .copy = kCopy,
         .answer = kReplace,
         .arrange =
             [](Fixture& f) {
                 write(f.in(f.a, "kept/tagged.txt"), "t");
                 const QByteArray file = QFile::encodeName(f.in(f.a, "kept/tagged.txt"));
                 const QByteArray folder = QFile::encodeName(f.in(f.a, "kept"));
                 // The lengths are those of the text without its closing zero byte, 8 for
                 // "red,work" and 4 for "blue", and the values read back later are compared at
                 // those lengths.
                 EXPECT_EQ(::setxattr(file.constData(), "user.xdg.tags", "red,work", 8, 0), 0);
                 EXPECT_EQ(::setxattr(folder.constData(), "user.xdg.tags", "blue", 4, 0), 0);
                 EXPECT_EQ(::chmod(file.constData(), 0640), 0);
                 // The first entry is the access time and the second the modification time. Just
                 // the second is compared later, down to the nanosecond, so a copy that rounds to
                 // full seconds fails.
                 const struct timespec times[2] = {{1000000000, 0}, {1234567890, 123456789}};
                 EXPECT_EQ(::utimensat(AT_FDCWD, file.constData(), times, 0), 0);
                 EXPECT_EQ(::chmod(folder.constData(), 0750), 0);
                 // The folder gets its time last, when the file in it has been made; the other way
                 // round, making the file would overwrite it.
                 EXPECT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
                 return urls({f.in(f.a, "kept")});
             },
         .transferred = names({"kept"}),
         .verify =
             [](Fixture& f, const Outcome&) {
                 // Goes over the folder first and then the file in it. The trace names the one at
                 // hand, as the checks are the same for both.
                 for (const char* relative : {"kept", "kept/tagged.txt"}) {
                     SCOPED_TRACE(relative);
                     const QByteArray path = QFile::encodeName(f.in(f.target, relative));
                     struct stat info {};
                     ASSERT_EQ(::lstat(path.constData(), &info), 0);
                     EXPECT_EQ(info.st_mode & 07777, std::strcmp(relative, "kept") == 0 ? 0750u : 0640u);
                     EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
                     EXPECT_EQ(info.st_mtim.tv_nsec, 123456789);
                     char tags[64] = {};
                     const ssize_t size = ::getxattr(path.constData(), "user.xdg.tags", tags, sizeof(tags));
                     // A missing tag makes the read return -1. Raised to 0 it becomes an empty
                     // value, which differs from both expected ones and fails in a readable way.
                     EXPECT_EQ(
                         QByteArray(tags, int(std::max<ssize_t>(size, 0))),
                         std::strcmp(relative, "kept") == 0 ? QByteArray("blue") : QByteArray("red,work"));
                 }
             }});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Transfers, TransferCases, ::testing::ValuesIn(transferCases()),
                         quenbrook::test::CaseNameOf{});

// A copy held midway on the work queue leaves the main queue free; the completion comes once, on main.
TEST(FileTransferConcurrency, MainQueueRunsWhileACopyIsHeldMidway) {
    Fixture f;
    write(f.in(f.a, "held.txt"), "h");
    // Both promises are held by shared pointers. A promise can only be moved, while a lambda
    // stored in std::function has to be copyable; the shared future is used for the same reason.
    auto reached = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    f.files->beforeCopy = [reached, released](const QString&, const QString&) {
        // A promise can be fulfilled just once, and a second call would throw. The drop is
        // therefore a single plain file.
        reached->set_value();
        released.wait();
    };
    std::future<void> reachedFuture = reached->get_future();
    int completions = 0;
    bool onMain = false;
    auto service = FileTransferService::create(f.files, f.presenter,
                                               DispatchQueue::global(DispatchQueue::Priority::High));
    service->startTransfer(urls({f.in(f.a, "held.txt")}), QUrl::fromLocalFile(f.target), true,
                           [&](const QList<QUrl>&, const QList<QUrl>&, const QList<Error>&) {
                               ++completions;
                               onMain = DispatchQueue::isMainThread();
                           });
    // Polls the future with a wait of zero instead of blocking on it. The main queue can run
    // between the polls, which the transfer needs if it has something to do there first.
    ASSERT_TRUE(quenbrook::test::waitUntil(
        [&] { return reachedFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));

    int mainBlocks = 0;
    for (int i = 0; i < 3; ++i) {
        // All three blocks have to run while the copy is still held. Had the transfer blocked the
        // main queue, the count would not reach 3 and the wait would give up.
        DispatchQueue::main().async([&mainBlocks] { ++mainBlocks; });
    }
    EXPECT_TRUE(quenbrook::test::waitUntil([&] { return mainBlocks == 3; }));
    // Shows that the blocks ran during the transfer and not after it: the copy is not released
    // yet, so no completion can have come.
    EXPECT_EQ(completions, 0);

    release->set_value();
    EXPECT_TRUE(quenbrook::test::waitUntil([&] { return completions > 0; }));
    // Leaves room for a second completion to show up before the count is compared with 1.
    EXPECT_TRUE(quenbrook::test::drainMainQueue());
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(readAll(f.in(f.target, "held.txt")), "h");
}

// A plain file copied where nothing stands under its name shows in the folder only whole, under its
// name; where the file system has no unnamed files it is made under a hidden name first. Either way
// the copy ends complete and nothing else is left.
TEST(FileTransferPlaces, APlainFileShowsOnlyWholeUnderItsName) {
    for (const bool unnamedFiles : {true, false}) {
        SCOPED_TRACE(unnamedFiles ? "unnamed files" : "no unnamed files");
        Fixture f;
        // The true round uses what the file system offers; the false round makes the file manager
        // answer that placing is not possible, so the copy goes through a hidden name.
        f.files->noUnnamedFiles = !unnamedFiles;
        const QByteArray content(3 << 20, 'p');
        write(f.in(f.a, "plain.bin"), content);
        QStringList seenWhileCopying;
        const QString target = f.target;
        // The wrapper runs on the work queue and fills a list owned by the test. The list is read
        // after run() has returned, when the copy is over.
        f.files->wrapProgress = [&seenWhileCopying, target](std::function<bool(qint64)> progress) {
            return [&seenWhileCopying, target, progress](qint64 bytes) {
                // The folder is listed in the middle of the copy, once bytes have been reported,
                // and the call is then passed on so that the copy continues as usual.
                if (bytes > 0) {
                    seenWhileCopying += entries(target);
                }
                return progress(bytes);
            };
        };
        const Outcome outcome = run(f, urls({f.in(f.a, "plain.bin")}), QUrl::fromLocalFile(f.target), kCopy);
        EXPECT_EQ(outcome.transferred, names({"plain.bin"}));
        EXPECT_TRUE(outcome.failed.isEmpty());
        // An empty list is what the unnamed round should give. In the hidden round it would mean
        // that the copy was not observed at all, and the loop below would pass without checking
        // anything.
        ASSERT_FALSE(seenWhileCopying.isEmpty() && !unnamedFiles);
        for (const QString& seen : seenWhileCopying) {
            // With unnamed files each entry seen is a failure, whatever its name. In the other
            // round the entry has to be hidden and to be built from the final name and the
            // program's mark, so that a half copy cannot be taken for the finished file.
            if (unnamedFiles) {
                ADD_FAILURE() << "the folder showed " << seen.toStdString() << " during the copy";
            } else {
                EXPECT_TRUE(seen.startsWith(QStringLiteral(".plain.bin.quenbrook-"))) << seen.toStdString();
            }
        }
        EXPECT_EQ(entries(f.target), names({"plain.bin"}));
        EXPECT_EQ(readAll(f.in(f.target, "plain.bin")), content);
    }
}

// ---- a long transfer stopped by the user ----

// The copy is held at its first chunk until the progress shown to the user was stopped: the file in hand
// is left whole at its place, its half copy is gone, the next file is not begun, and nothing failed.
TEST(FileTransferProgress, AStoppedCopyLeavesTheSourcesAndNoTargetThatLooksComplete) {
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "move across disks");
        quenbrook::test::LogCapture log;
        Fixture f;
        f.presenter->stopsAtFirstBytes = true;
        const QByteArray big(8 << 20, 'x');
        write(f.in(f.a, "big.bin"), big);
        write(f.in(f.a, "next.txt"), "n");
        std::optional<RenameSeam> seam;
        if (!copy) {
            // As from another disk: the rename refuses and the move copies.
            seam.emplace([](const char*, const char*) {
                errno = EXDEV;
                return -1;
            });
        }
        auto presenter = f.presenter;
        f.files->wrapProgress = [presenter](std::function<bool(qint64)> progress) {
            return [presenter, progress](qint64 bytes) {
                // The bytes are passed on first, since it is the report of them that makes the
                // progress show more than zero and lets the presenter press stop.
                const bool goOn = progress(bytes);
                if (goOn && bytes > 0) {
                    quenbrook::test::waitUntil([&] { return presenter->stopPressed.load(); }, 10000);
                    // Asks again after the stop and returns the new answer. The first answer was
                    // given before the user had stopped and would let the copy go on to its next
                    // chunk. The zero adds no bytes to the count.
                    return progress(0);
                }
                return goOn;
            };
        };
        auto service = FileTransferService::create(f.files, f.presenter,
                                                   DispatchQueue::global(DispatchQueue::Priority::High));
        // With no delay the progress is up from the start. It is set before the transfer begins,
        // which is why this test does not use run().
        service->setProgressDelay(std::chrono::milliseconds(0));
        Outcome outcome;
        service->startTransfer(
            urls({f.in(f.a, "big.bin"), f.in(f.a, "next.txt")}), QUrl::fromLocalFile(f.target), copy,
            [&](const QList<QUrl>& transferred, const QList<QUrl>& skipped, const QList<Error>& failed) {
                ++outcome.completions;
                for (const QUrl& url : transferred) {
                    outcome.transferred.append(nameOf(url));
                }
                for (const QUrl& url : skipped) {
                    outcome.skipped.append(nameOf(url));
                }
                outcome.failed = failed;
            });
        ASSERT_TRUE(quenbrook::test::waitUntil([&] { return outcome.completions > 0; }, 20000));
        seam.reset();
        EXPECT_EQ(f.presenter->progressShown.load(), 1);
        EXPECT_TRUE(f.presenter->stopPressed);
        // The total covers the whole drop and not just the file in hand: 8388608 bytes of the
        // large file and 1 byte of next.txt give 8388609.
        EXPECT_EQ(f.presenter->total, big.size() + 1);
        EXPECT_TRUE(outcome.transferred.isEmpty());
        // The file being copied when the stop came counts as skipped, like the one not yet begun.
        // Neither is transferred, and neither has failed.
        EXPECT_EQ(outcome.skipped, names({"big.bin", "next.txt"}));
        EXPECT_TRUE(outcome.failed.isEmpty()) << outcome.failed.first().message.toStdString();
        EXPECT_TRUE(f.presenter->reports.isEmpty()) << "a stop is no failure";
        EXPECT_TRUE(entries(f.target).isEmpty()) << entries(f.target).join(u' ').toStdString();
        // Matters most for the move: its source may be removed after the copy is complete and not
        // before, so a stopped one still has all its bytes here.
        EXPECT_EQ(readAll(f.in(f.a, "big.bin")), big);
        EXPECT_EQ(readAll(f.in(f.a, "next.txt")), "n");
        EXPECT_FALSE(f.presenter->calledOffMain);
        // The stop leaves exactly one line in the log, naming the operation and the counts. Both
        // files are left, hence 0 and 2.
        EXPECT_EQ(log.countContaining(QStringLiteral("transferStopped operation=%1 transferred=0 left=2")
                                          .arg(copy ? QStringLiteral("copy") : QStringLiteral("move"))),
                  1)
            << log.messages().join(u'\n').toStdString();
    }
}

// A progress shown while a copy runs starts with the bytes done before it came up, and follows the
// rest of the copy.
TEST(FileTransferProgress, ShownLateItStartsWithWhatIsDoneAndFollows) {
    Fixture f;
    const QByteArray big(4 << 20, 'x');
    write(f.in(f.a, "big.bin"), big);
    write(f.in(f.a, "next.txt"), "n");
    auto presenter = f.presenter;
    // The copy waits after its first bytes until the progress is up.
    f.files->wrapProgress = [presenter](std::function<bool(qint64)> progress) {
        // The first bytes are counted before the wait, so they are already done when the progress
        // appears. The wait ends by itself after its limit, so a progress that does not come makes
        // the checks fail instead of hanging the test.
        return [presenter, progress](qint64 bytes) {
            const bool goOn = progress(bytes);
            if (bytes > 0) {
                quenbrook::test::waitUntil([&] { return presenter->progressShown.load() > 0; }, 10000);
            }
            return goOn;
        };
    };
    auto service = FileTransferService::create(f.files, f.presenter,
                                               DispatchQueue::global(DispatchQueue::Priority::High));
    // The delay lets the copy report its first bytes before anything is shown, and the copy is
    // then held until the progress is up, so the order does not depend on how fast the disk is.
    service->setProgressDelay(std::chrono::milliseconds(50));
    int completions = 0;
    service->startTransfer(
        urls({f.in(f.a, "big.bin"), f.in(f.a, "next.txt")}), QUrl::fromLocalFile(f.target), true,
        [&](const QList<QUrl>&, const QList<QUrl>&, const QList<Error>&) { ++completions; });
    ASSERT_TRUE(quenbrook::test::waitUntil([&] { return completions > 0; }, 20000));
    EXPECT_TRUE(quenbrook::test::drainMainQueue());
    EXPECT_EQ(f.presenter->progressShown.load(), 1);
    // Two updates at least are needed to tell the start from the rest. The first above zero shows
    // that earlier bytes were not lost, and the last being larger shows that the progress kept
    // following.
    ASSERT_GE(f.presenter->updates.size(), 2);
    EXPECT_GT(f.presenter->updates.first(), 0);
    EXPECT_GT(f.presenter->updates.last(), f.presenter->updates.first());
    // 4194304 bytes and 1 byte for next.txt give 4194305, known although the progress came up
    // late.
    EXPECT_EQ(f.presenter->total, big.size() + 1);
    EXPECT_EQ(readAll(f.in(f.target, "big.bin")), big);
}

// ---- failures said in words ----

// A disk the test mounts in a user and mount namespace of its own: a read-only one, or one too small
// for the file. The transfer runs in the helper inside it; the folder is listed there after it.
struct DiskCase {
    // The mount options go into the script as they stand, and the reason is the end of the
    // sentence the user should read, without its full stop.
    const char* name;
    const char* mountOptions;
    bool copy;
    const char* reason;
};

class TransferToADisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(TransferToADisk, SaysWhatHappenedInWordsAndLosesNothing) {
    const DiskCase& c = GetParam();
    TempHome home;
    // The folder's name appears in the expected message, so changing it means changing the
    // sentence below too.
    const QString disk = home.filePath(QStringLiteral("Backup"));
    QDir().mkpath(disk);
    // The source lies outside the mounted folder, so mounting does not hide it, and moving it
    // crosses file systems.
    const QString source = home.filePath(QStringLiteral("outside/report.bin"));
    // 512 KiB are 524288 bytes, eight times the 65536 of the disk made with size=64k, so the copy
    // runs out of space partway. For the read-only disk the size does not matter.
    const QByteArray contents(512 * 1024, 'r');
    write(source, contents);

    // In the script "$1" is the disk, "$2" the helper and "$3" the source; the extra "sh" in the
    // argument list fills "$0". The options and the operation are put in through %1 and %2. The
    // listing is part of the script because the mount belongs to the namespace and is gone when
    // the process ends.
    const QString script =
        QStringLiteral(
            "mount -t tmpfs -o %1 tmpfs \"$1\" || exit 77\n"
            "\"$2\" transfer %2 \"$1\" \"$3\"\n"
            "echo \"left:$(ls -A \"$1\" | tr '\\n' ' ')\"\n")
            .arg(QLatin1String(c.mountOptions), c.copy ? QStringLiteral("copy") : QStringLiteral("move"));
    QProcess process;
    process.start(QStringLiteral("unshare"),
                  {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                   QStringLiteral("sh"), disk, QStringLiteral(QB_TEST_HELPER), source});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Exit code 77 is the script's own sign that mounting did not work, and no output at all means
    // that the script was not even started. Both speak of the machine and not of the transfer, so
    // the test is skipped.
    if (process.exitCode() == 77 || out.isEmpty()) {
        GTEST_SKIP() << "no user and mount namespace here: " << err.toStdString();
    }
    // For the full disk and a copy this reads: failed “report.bin” couldn’t be copied to “Backup”:
    // the disk is full. The words have to match whole, with names instead of paths and no system
    // error text.
    const QString expected =
        QStringLiteral("failed “report.bin” couldn’t be %1 to “Backup”: %2.")
            .arg(c.copy ? QStringLiteral("copied") : QStringLiteral("moved"), QString::fromUtf8(c.reason));
    EXPECT_TRUE(out.contains(expected)) << out.toStdString() << err.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("quenbrook-"))) << "never the hidden working name";
    // An empty folder prints nothing between the colon and the line end. A half copy left behind
    // would show its name there, hidden or not, as the listing includes dot files.
    EXPECT_TRUE(out.endsWith(QStringLiteral("left:\n")))
        << "nothing stays on the disk: " << out.toStdString();
    // The decisive check for the two moves: a failed copy must not be followed by removal of the
    // source.
    EXPECT_EQ(readAll(source), contents) << "the source is whole";
}

INSTANTIATE_TEST_SUITE_P(Disks, TransferToADisk,
                         ::testing::Values(DiskCase{"read only copy", "ro", true, "the folder is read-only"},
                                           DiskCase{"read only move", "ro", false, "the folder is read-only"},
                                           DiskCase{"full copy", "size=64k", true, "the disk is full"},
                                           DiskCase{"full move", "size=64k", false, "the disk is full"}),
                         quenbrook::test::CaseNameOf{});

// ---- half copies an earlier run left ----

// A run killed during a copy leaves its hidden item beside the destination; the next start takes away
// exactly those of its own names that are older than itself, files and folders alike.
TEST(UnfinishedTransfers, OnlyThisProgramsOwnOlderHalfCopiesAreRemoved) {
    quenbrook::test::TempHome home;
    const QString folder = home.filePath(QStringLiteral("Inbox"));
    // The half copy is a folder with something in it, so removing it has to take its contents
    // along; a plain removal of an empty folder would fail.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.Photos.quenbrook-00000000deadbeef/inner")));
    const auto make = [&](const char* name) {
        QFile file(folder + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partial");
    };
    // The one file that fits in full: a leading dot, the final name, the program's mark and
    // sixteen lower-case hex digits. Each of the next three misses a single part of this.
    make(".report.pdf.quenbrook-0123456789abcdef");
    make(".report.pdf.quenbrook-xyz");               // not our pattern
    make(".report.pdf.quenbrook-0123456789ABCDEF");  // not our pattern either: lower-case hex only
    make("report.pdf.quenbrook-0123456789abcdef");   // not hidden: a user's file
    make("report.pdf");
    // Lies five seconds ahead, so the files made a moment ago count as older than the start,
    // without waiting and without changing their times.
    const QDateTime cutoff = QDateTime::currentDateTime().addSecs(5);

    const QStringList removed = FileTransferService::removeUnfinishedTransfers({folder}, cutoff);
    // Two entries go, the folder for Photos and the one matching file for report.pdf. The four
    // others are compared by name below, so a wrong choice of two would be noticed as well.
    EXPECT_EQ(removed.size(), 2) << removed.join(u' ').toStdString();
    QStringList left =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, (QStringList{".report.pdf.quenbrook-0123456789ABCDEF", ".report.pdf.quenbrook-xyz",
                                 "report.pdf", "report.pdf.quenbrook-0123456789abcdef"}));

    // A half copy newer than the start belongs to a transfer of this run, still under way.
    make(".new.txt.quenbrook-00000000000000aa");
    // The name fits the pattern, so just the age can keep it: the cutoff is a minute in the past
    // and the file was made after it. Removing it would take a running transfer's copy away.
    EXPECT_TRUE(
        FileTransferService::removeUnfinishedTransfers({folder}, QDateTime::currentDateTime().addSecs(-60))
            .isEmpty());
}

}  // namespace
