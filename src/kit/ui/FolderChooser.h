#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

namespace quenbrook {

// The one way the program asks the user for folders. The shared chooser opens Qt's own file dialog
// (the same on every desktop) without blocking; tests put in a chooser that answers at once.
// In the program: FileDialogFolderChooser (kit/ui/FolderChooser.h).
class FolderChooser {
  public:
    struct Options {
        QString title;
        // Where the dialog opens; empty (or gone): the folder of the last dialog accepted, else the home.
        QString directory;
        bool allowsMultipleSelection = false;  // several folders at once
        QStringList nameFilters;               // empty: every type may be chosen
        // What may be chosen: folders only (the default), files only, or both together. With both, and
        // with nothing selected, the folder shown is the answer.
        bool canChooseFiles = false;
        bool canChooseDirectories = true;
        QString prompt;   // the accept button's text; empty: the dialog's own
        QString message;  // a line shown above the buttons; empty: none
        // Whether an entry (absolute path) can be chosen; unset: every entry can.
        std::function<bool(const QString& path)> shouldEnable;
        // Accepting with nothing selected answers the folder the dialog shows, as the platform's
        // folder panels do (a panel that starts inside its only enabled folder can still answer).
        bool currentFolderWhenNothingSelected = false;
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
    // The folder a dialog with these options opens in.
    static QString startFolder(const Options& options);
    // Forgets the last folder used (tests start from none).
    static void forgetLastFolder();
};

}  // namespace quenbrook
