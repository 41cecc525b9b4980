#pragma once

#include "sidebar/FileTransferPresenting.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace quenbrook {

// The transfer's questions and reports as modal message boxes, transient for the floating main
// window and activated with a fresh server timestamp: after a drop from a file manager the program is
// not the active one and the box would otherwise open behind.
class FileTransferAlertPresenter : public FileTransferPresenting {
  public:
    // `ownerWindow` answers the window the boxes belong to (the main window); without it, or when it
    // answers null, the active window.
    explicit FileTransferAlertPresenter(std::function<QWidget*()> ownerWindow = {});

    FileTransferResolution presentConflict(const QStringList& names, bool copying, bool allowsSkip) override;
    void presentFailures(const QList<platform::Error>& errors, bool copying) override;
    // A window of its own with a bar and a Stop button (Escape too), above the main window and active,
    // never modal.
    std::unique_ptr<FileTransferProgress> presentProgress(bool copying,
                                                          std::function<void()> cancel) override;

    // Up to ten lines joined by line breaks; beyond that the first ten and "and N more".
    static QString summarizedList(const QStringList& lines);

    // The conflict box with its buttons (Skip only when offered); Stop is the default and the Escape
    // button. The answer comes from the clicked button, never from a position: the box orders buttons
    // by their role.
    struct ConflictAlert {
        std::unique_ptr<QMessageBox> box;
        QAbstractButton* stop = nullptr;
        QAbstractButton* replace = nullptr;
        QAbstractButton* skip = nullptr;
        FileTransferResolution resolution() const;
    };
    static ConflictAlert makeConflictAlert(const QStringList& names, bool copying, bool allowsSkip,
                                           QWidget* owner = nullptr);
    static std::unique_ptr<QMessageBox> makeFailureAlert(const QList<platform::Error>& errors, bool copying,
                                                         QWidget* owner = nullptr);

  private:
    QWidget* owner() const;
    std::function<QWidget*()> ownerWindow_;
};

}  // namespace quenbrook
