#include "kit/ui/FolderChooser.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTreeView>

namespace quenbrook {

namespace {
FolderChooser* gReplacement = nullptr;
}

FolderChooser& FolderChooser::shared() {
    static FileDialogFolderChooser dialogChooser;
    return gReplacement != nullptr ? *gReplacement : dialogChooser;
}

void FolderChooser::setShared(FolderChooser* chooser) {
    gReplacement = chooser;
}

namespace {

constexpr const char* kChosenPathsProperty = "quenbrookChosenPaths";

// Qt's dialog takes either files or folders; this one takes both when asked: what is selected is
// accepted as it is, and with nothing selected the folder shown.
class FilesAndFoldersDialog : public QFileDialog {
  public:
    FilesAndFoldersDialog(QWidget* parent, const QString& caption, const QString& directory, bool both)
        : QFileDialog(parent, caption, directory), both_(both) {}

    void accept() override {
        if (!both_) {
            QFileDialog::accept();
            return;
        }
        QStringList files = selectedFiles();
        for (const QString& file : files) {
            if (!QFileInfo::exists(file))
                return;
        }
        if (files.isEmpty())
            files.append(directory().absolutePath());
        setProperty(kChosenPathsProperty, files);
        QDialog::accept();
    }

  private:
    bool both_;
};

// Greys out the entries the caller's predicate refuses; folders stay enabled so they can be opened.
class EnablePredicateProxy : public QSortFilterProxyModel {
  public:
    EnablePredicateProxy(std::function<bool(const QString&)> predicate, QObject* parent)
        : QSortFilterProxyModel(parent), predicate_(std::move(predicate)) {}

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QSortFilterProxyModel::flags(index);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files || !index.isValid())
            return flags;
        const QModelIndex source = mapToSource(index);
        if (!predicate_(files->filePath(source))) {
            flags &= ~Qt::ItemIsSelectable;
            if (!files->isDir(source))
                flags &= ~Qt::ItemIsEnabled;
        }
        return flags;
    }

  private:
    std::function<bool(const QString&)> predicate_;
};

}  // namespace

QFileDialog* FileDialogFolderChooser::makeDialog(QWidget* parent, const Options& options) {
    const bool both = options.canChooseFiles && options.canChooseDirectories;
    auto* dialog = new FilesAndFoldersDialog(parent, options.title, options.directory, both);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the same choices on every desktop, and several folders can be chosen in it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    if (options.canChooseFiles)
        dialog->setFileMode(options.allowsMultipleSelection || both ? QFileDialog::ExistingFiles
                                                                    : QFileDialog::ExistingFile);
    else
        dialog->setFileMode(QFileDialog::Directory);
    if (!options.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.prompt);
    if (!options.message.isEmpty()) {
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
            auto* message = new QLabel(options.message, dialog);
            message->setObjectName(QStringLiteral("chooserMessage"));
            message->setWordWrap(true);
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    if (options.shouldEnablePath)
        dialog->setProxyModel(new EnablePredicateProxy(options.shouldEnablePath, dialog));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (options.nameFilters.isEmpty())
        dialog->setNameFilter(QString());
    else
        dialog->setNameFilters(options.nameFilters);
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
        const QVariant chosen = dialog->property(kChosenPathsProperty);
        QStringList paths;
        if (result == QDialog::Accepted)
            paths = chosen.isValid() ? chosen.toStringList() : dialog->selectedFiles();
        if (completion)
            completion(paths);
    });
    dialog->open();
}

}  // namespace quenbrook
