// The chooser's options for the tracking settings: files besides folders, the prompt and message,
// entries the caller disables, and "the current folder" when nothing is selected.
#include "kit/ui/FolderChooser.h"

#include "TempHome.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

// chooseFolders hands back no dialog, so the tests find the open one among the application's
// top-level widgets. The visibility test passes over a dialog that has closed but is not yet
// deleted, so nullptr also means that no chooser is open any more.
QFileDialog* openDialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

TEST(FolderChooserOptions, FilesPromptMessageAndDisabledEntriesReachTheDialog) {
    QTemporaryDir dir;
    FolderChooser::Options options;
    options.directory = dir.path();
    options.canChooseFiles = true;
    options.prompt = QStringLiteral("Exclude");
    options.message = QStringLiteral("Just press the button");
    options.shouldEnable = [](const QString& path) { return !path.endsWith(QStringLiteral("off")); };
    QFileDialog* dialog = FileDialogFolderChooser::makeDialog(nullptr, options);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), options.prompt);
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("chooserMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), options.message);
    // The caller's predicate shows up in the item flags of the proxy, not in the file system model
    // beneath it. The indexes come from the source model by path and must be mapped through the
    // proxy before their flags mean anything here.
    QAbstractProxyModel* proxy = dialog->proxyModel();
    ASSERT_NE(proxy, nullptr);
    auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
    ASSERT_NE(files, nullptr);
    QDir().mkpath(dir.filePath(QStringLiteral("off")));
    QDir().mkpath(dir.filePath(QStringLiteral("on")));
    const QModelIndex off = proxy->mapFromSource(files->index(dir.filePath(QStringLiteral("off"))));
    const QModelIndex on = proxy->mapFromSource(files->index(dir.filePath(QStringLiteral("on"))));
    EXPECT_FALSE(proxy->flags(off) & Qt::ItemIsEnabled);
    EXPECT_TRUE(proxy->flags(on) & Qt::ItemIsEnabled);
    // The dialog was made without a parent, so nothing else deletes it.
    delete dialog;
}

TEST(FolderChooserOptions, AcceptingWithNothingSelectedAnswersTheShownFolder) {
    QTemporaryDir dir;
    const QString target = QDir::cleanPath(dir.filePath(QStringLiteral("Target")));
    QDir().mkpath(target + QStringLiteral("/inside"));
    FolderChooser::Options options;
    options.directory = target;
    options.allowsMultipleSelection = true;
    options.currentFolderWhenNothingSelected = true;
    // Of the folders here the predicate enables Target alone, and "inside" is refused. Both sides
    // are cleaned before they are compared, because the match is plain string equality.
    options.shouldEnable = [target](const QString& path) { return QDir::cleanPath(path) == target; };
    std::optional<QStringList> answer;
    FileDialogFolderChooser chooser;
    // The call returns while the dialog is still open, and the answer arrives later through the
    // callback. The optional tells "never called" from "called with an empty list".
    chooser.chooseFolders(nullptr, options, [&](const QStringList& paths) { answer = paths; });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // QFileDialog declares accept() protected while QDialog has it public. The cast only gets past
    // the access check: the call is virtual, so the file dialog's own accept() still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringList({target}));
}

// In a chooser of files and folders (the rule editor's excluded paths), a typed name that names nothing
// is refused as a chooser of folders refuses it: Qt's warning, the dialog stays, and the folder it shows
// is not answered in its place. A typed name of a folder that is there is the answer.
TEST(FolderChooserOptions, ATypedNameThatNamesNothingIsNoAnswer) {
    QTemporaryDir dir;
    const QString shown = QDir::cleanPath(dir.path());
    const QString there = QDir::cleanPath(dir.filePath(QStringLiteral("there")));
    QDir().mkpath(there);
    FolderChooser::Options options;
    options.directory = shown;
    options.allowsMultipleSelection = true;
    options.canChooseFiles = true;
    std::optional<QStringList> answer;
    FileDialogFolderChooser chooser;
    chooser.chooseFolders(nullptr, options, [&](const QStringList& paths) { answer = paths; });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // "fileNameEdit" is the object name Qt gives the name field of its own widget dialog. A native
    // platform dialog would have no such child.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);

    name->setText(QStringLiteral("not-a-folder"));
    QString warned;
    // The warning box runs its own event loop inside accept(), which does not return until the box
    // closes. The dismissal must therefore be queued first, and the zero timer fires once that
    // loop runs. If no box appears, warned stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warned = box->text();
            box->reject();
        }
    });
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_TRUE(warned.contains(QStringLiteral("not-a-folder"))) << warned.toStdString();
    EXPECT_FALSE(answer.has_value()) << answer.value_or(QStringList()).join(u',').toStdString();
    // The refusal must leave the very same dialog open, since the second name is typed into it.
    ASSERT_EQ(openDialog(), dialog);

    // The bare name is resolved against the folder shown, so "there" is answered as the full path
    // of that subfolder.
    name->setText(QStringLiteral("there"));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QStringList({there}));
}

// A chooser that names no folder opens in the home, then in the folder the last accepted one showed;
// never in the program's working directory.
TEST(FolderChooserOptions, OpensInTheHomeThenTheLastFolderUsed) {
    test::TempHome home;
    // The last folder is static state that outlives any one chooser, so one left by an earlier
    // test would hide the fall back to the home.
    FileDialogFolderChooser::forgetLastFolder();
    const QString working = QDir::cleanPath(home.filePath(QStringLiteral("working")));
    const QString pictures = QDir::cleanPath(home.filePath(QStringLiteral("Pictures")));
    QDir().mkpath(working);
    QDir().mkpath(pictures);
    const QString savedWorking = QDir::currentPath();
    // The working directory is made different from the home, so that a chooser falling back to it
    // would give a visibly wrong path.
    QDir::setCurrent(working);

    FolderChooser::Options unnamed;
    EXPECT_EQ(FileDialogFolderChooser::startFolder(unnamed), home.path());
    // A named folder that does not exist counts as no name at all.
    FolderChooser::Options gone;
    gone.directory = home.filePath(QStringLiteral("gone"));
    EXPECT_EQ(FileDialogFolderChooser::startFolder(gone), home.path());

    FolderChooser::Options named;
    named.directory = pictures;
    // This lets the dialog be accepted below with nothing selected.
    named.currentFolderWhenNothingSelected = true;
    FileDialogFolderChooser chooser;
    chooser.chooseFolders(nullptr, named, [](const QStringList&) {});
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), pictures);
    static_cast<QDialog*>(dialog)->accept();

    EXPECT_EQ(FileDialogFolderChooser::startFolder(unnamed), pictures);
    QFileDialog* next = FileDialogFolderChooser::makeDialog(nullptr, unnamed);
    EXPECT_EQ(QDir::cleanPath(next->directory().absolutePath()), pictures);
    delete next;

    // Both the last folder and the working directory belong to the whole process, and here both
    // point into the temporary home. They are put back so that later tests do not start from
    // there.
    FileDialogFolderChooser::forgetLastFolder();
    QDir::setCurrent(savedWorking);
}

}  // namespace
