#include "kit/ui/FolderChooser.h"

#include "platform/foundation/Paths.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>

namespace quenbrook {

namespace {
FolderChooser* gReplacement = nullptr;
// The folder the last accepted dialog showed, for the next dialog that names none.
QString gLastFolder;

// Greys out the entries the caller's predicate refuses, so they can be neither selected nor opened.
class EnablingProxyModel : public QSortFilterProxyModel {
  public:
    EnablingProxyModel(std::function<bool(const QString&)> shouldEnable, QObject* parent)
        : QSortFilterProxyModel(parent), shouldEnable_(std::move(shouldEnable)) {}

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (files && index.isValid() && shouldEnable_ && !shouldEnable_(files->filePath(mapToSource(index))))
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return flags;
    }

  private:
    std::function<bool(const QString&)> shouldEnable_;
};

// Qt's dialog, answering what the options ask for: files and folders together, and the shown folder
// when nothing is selected.
class ChooserDialog : public QFileDialog {
  public:
    ChooserDialog(QWidget* parent, const FolderChooser::Options& options)
        : QFileDialog(parent, options.title, FileDialogFolderChooser::startFolder(options)),
          options_(options) {}

    QStringList chosenPaths() const { return chosen_; }

    void accept() override {
        const bool both = options_.canChooseFiles && options_.canChooseDirectories;
        const bool filesOnly = options_.canChooseFiles && !options_.canChooseDirectories;
        if (filesOnly || (!both && !options_.currentFolderWhenNothingSelected)) {
            // Qt's own rules: a selected folder is opened, the chosen items answered.
            QFileDialog::accept();
            return;
        }
        const QStringList selected = selectedFiles();
        // A typed name that names nothing is no answer, and the shown folder must not stand in for it:
        // Qt's own check says so and keeps the dialog open, as it does for a chooser of folders only.
        for (const QString& path : selected) {
            if (!QFileInfo::exists(path)) {
                QFileDialog::accept();
                return;
            }
        }
        QStringList paths;
        for (const QString& path : selected) {
            const QFileInfo info(path);
            if (!info.exists())
                continue;
            if (info.isDir() || options_.canChooseFiles)
                paths.append(QDir::cleanPath(info.absoluteFilePath()));
        }
        if (paths.isEmpty())
            paths.append(QDir::cleanPath(directory().absolutePath()));
        if (options_.shouldEnable) {
            paths.erase(std::remove_if(paths.begin(), paths.end(),
                                       [this](const QString& path) { return !options_.shouldEnable(path); }),
                        paths.end());
        }
        // Qt would open a selected folder instead of answering it; answer what is chosen.
        if (paths.isEmpty())
            return;
        chosen_ = paths;
        QDialog::accept();
    }

  private:
    FolderChooser::Options options_;
    QStringList chosen_;
};

}  // namespace

QString FileDialogFolderChooser::startFolder(const Options& options) {
    for (const QString& candidate : {options.directory, gLastFolder}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isDir())
            return QDir::cleanPath(QFileInfo(candidate).absoluteFilePath());
    }
    // Never the program's working directory, which means nothing to the person choosing.
    return platform::Paths::homeDirectory();
}

void FileDialogFolderChooser::forgetLastFolder() {
    gLastFolder.clear();
}

FolderChooser& FolderChooser::shared() {
    static FileDialogFolderChooser dialogChooser;
    return gReplacement != nullptr ? *gReplacement : dialogChooser;
}

void FolderChooser::setShared(FolderChooser* chooser) {
    gReplacement = chooser;
}

QFileDialog* FileDialogFolderChooser::makeDialog(QWidget* parent, const Options& options) {
    auto* dialog = new ChooserDialog(parent, options);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the same choices on every desktop, and several folders can be chosen in it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    const bool both = options.canChooseFiles && options.canChooseDirectories;
    if (!options.canChooseFiles)
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(options.allowsMultipleSelection || both ? QFileDialog::ExistingFiles
                                                                    : QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (options.nameFilters.isEmpty())
        dialog->setNameFilter(QString());
    else
        dialog->setNameFilters(options.nameFilters);
    if (!options.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.prompt);
    if (options.shouldEnable)
        dialog->setProxyModel(new EnablingProxyModel(options.shouldEnable, dialog));
    if (!options.message.isEmpty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* label = new QLabel(options.message, dialog);
            label->setObjectName(QStringLiteral("chooserMessage"));
            label->setWordWrap(true);
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (options.allowsMultipleSelection) {
        for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
            if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    return dialog;
}

void FileDialogFolderChooser::chooseFolders(QWidget* parent, const Options& options, Completion completion) {
    QFileDialog* dialog = makeDialog(parent, options);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        QStringList paths;
        if (result == QDialog::Accepted) {
            gLastFolder = dialog->directory().absolutePath();
            auto* chooser = static_cast<ChooserDialog*>(dialog);
            paths = chooser->chosenPaths().isEmpty() ? dialog->selectedFiles() : chooser->chosenPaths();
        }
        if (completion)
            completion(paths);
    });
    dialog->open();
}

}  // namespace quenbrook
