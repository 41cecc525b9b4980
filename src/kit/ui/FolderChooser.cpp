#include "kit/ui/FolderChooser.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QListView>
#include <QTreeView>

namespace quenbrook {

namespace {
FolderChooser* gReplacement = nullptr;

// Greys out the items the caller does not allow; they stay listed so the user sees why.
class EnablePathProxy : public QIdentityProxyModel {
  public:
    EnablePathProxy(std::function<bool(const QString&)> shouldEnable, QObject* parent)
        : QIdentityProxyModel(parent), shouldEnable_(std::move(shouldEnable)) {}
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QIdentityProxyModel::flags(index);
        const QString path = data(index, QFileSystemModel::FilePathRole).toString();
        if (!path.isEmpty() && !shouldEnable_(path)) {
            flags &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        }
        return flags;
    }

  private:
    std::function<bool(const QString&)> shouldEnable_;
};
}  // namespace

FolderChooser& FolderChooser::shared() {
    static FileDialogFolderChooser dialogChooser;
    return gReplacement != nullptr ? *gReplacement : dialogChooser;
}

void FolderChooser::setShared(FolderChooser* chooser) {
    gReplacement = chooser;
}

QFileDialog* FileDialogFolderChooser::makeDialog(QWidget* parent, const Options& options) {
    auto* dialog = new QFileDialog(parent, options.title, options.directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog: the same choices on every desktop, and several folders can be chosen in it.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (options.nameFilters.isEmpty())
        dialog->setNameFilter(QString());
    else
        dialog->setNameFilters(options.nameFilters);
    if (!options.acceptLabel.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, options.acceptLabel);
    if (options.shouldEnablePath)
        dialog->setProxyModel(new EnablePathProxy(options.shouldEnablePath, dialog));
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
        const QStringList paths = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
        if (completion)
            completion(paths);
    });
    dialog->open();
}

}  // namespace quenbrook
