#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace quenbrook {

// The one way the program asks the user for folders. The shared chooser opens Qt's own file dialog
// (the same on every desktop) without blocking; tests put in a chooser that answers at once.
class FolderChooser {
  public:
    struct Options {
        QString title;
        QString directory;                     // where the dialog opens; empty for the current folder
        bool allowsMultipleSelection = false;  // several folders at once
        QStringList nameFilters;               // empty: every type may be chosen
        QString acceptLabel;                   // the confirm button's title; empty for the dialog's own
        // Whether a listed item (by its absolute path) can be chosen; none: every item can.
        std::function<bool(const QString& path)> shouldEnablePath;
    };
    // The chosen paths; empty when the user cancelled.
    using Completion = std::function<void(const QStringList& paths)>;

    virtual ~FolderChooser() = default;
    virtual void chooseFolders(QWidget* parent, const Options& options, Completion completion) = 0;

    static FolderChooser& shared();
    // Replaces the shared chooser (not owned); null brings the dialog back.
    static void setShared(FolderChooser* chooser);
};

// The chooser on QFileDialog.
class FileDialogFolderChooser : public FolderChooser {
  public:
    void chooseFolders(QWidget* parent, const Options& options, Completion completion) override;
    // The dialog as it is opened, configured but not shown; deletes itself when closed.
    static QFileDialog* makeDialog(QWidget* parent, const Options& options);
};

}  // namespace quenbrook
