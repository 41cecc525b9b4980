#include "sidebar/ui/FileTransferAlertPresenter.h"

#include "kit/StringUtils.h"
#include "kit/ui/MessageBoxPresenter.h"
#include "platform/desktop/WindowHints.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace quenbrook {

using platform::StringTable;

namespace {

constexpr int kListedLines = 10;

std::unique_ptr<QMessageBox> makeBox(QWidget* owner) {
    auto box = std::make_unique<QMessageBox>(owner ? owner->window() : nullptr);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(StringTable::text("Quenbrook"));
    // Above the floating main window even where the window manager ignores the owner.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

// Raised and activated with the server's time, which a window manager accepts although no click of
// ours preceded it.
void bringForward(QWidget& window) {
    window.raise();
    window.activateWindow();
    if (platform::WindowHints::available()) {
        platform::WindowHints::activate(quint32(window.winId()), platform::WindowHints::serverTime());
    }
}

void bringForwardWhenShown(QWidget& window) {
    QTimer::singleShot(0, &window, [&window] { bringForward(window); });
}

void runModally(QMessageBox& box) {
    bringForwardWhenShown(box);
    box.exec();
}

// Going away while it has the keys (Stop and Escape hide it at once, the end of the transfer closes
// it), it hands them back to the window it opened over: left to the window manager they would go to
// the program the drop came from, and the main window would hide as after a click outside.
class KeyReturningProgressDialog : public QProgressDialog {
  public:
    using QProgressDialog::QProgressDialog;
    void setVisible(bool visible) override {
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (!visible && isVisible() && isActiveWindow() && owner && owner->isVisible()) {
            bringForward(*owner);
        }
        QProgressDialog::setVisible(visible);
    }
};

// The bar counts in kibibytes so that large transfers fit its int range.
class ProgressWindow : public FileTransferProgress {
  public:
    ProgressWindow(bool copying, std::function<void()> cancel, QWidget* owner)
        : copying_(copying), dialog_(new KeyReturningProgressDialog(owner ? owner->window() : nullptr)) {
        dialog_->setAttribute(Qt::WA_DeleteOnClose, false);
        dialog_->setWindowTitle(StringTable::text("Quenbrook"));
        dialog_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->setCancelButtonText(StringTable::text(QStringLiteral("Stop")));
        dialog_->setRange(0, 0);
        placeOver(owner);
        QObject::connect(dialog_, &QProgressDialog::canceled, dialog_, [cancel = std::move(cancel)] {
            if (cancel) {
                cancel();
            }
        });
        dialog_->show();
        // Active, so that its keys (Escape stops) reach it: the drop left another program active.
        bringForwardWhenShown(*dialog_);
    }
    ~ProgressWindow() override {
        if (dialog_) {
            dialog_->close();
            dialog_->deleteLater();
        }
    }
    void update(qint64 doneBytes, qint64 totalBytes, const QString& currentName) override {
        if (!dialog_) {
            return;
        }
        if (dialog_->wasCanceled()) {
            dialog_->setLabelText(StringTable::text(QStringLiteral("Stopping…")));
            return;
        }
        const QLocale locale;
        // The window grows with its text: a long name is shortened in its middle, so the window (and
        // its Stop button) stays well within the screen.
        const QFontMetrics metrics(dialog_->font());
        int nameWidth = kNameWidthInCharacters * metrics.averageCharWidth();
        if (const QScreen* screen = dialog_->screen()) {
            nameWidth = std::min(nameWidth, screen->availableGeometry().width() / 2);
        }
        // Isolated as the list's rows are: a direction override in the name reorders neither the name
        // ("…gpj.exe" reads as it is, not as "exe.jpg") nor the sizes after it.
        const QString shownName = isolatedForDisplay(
            metrics.elidedText(platform::displayPath(currentName), Qt::ElideMiddle, nameWidth));
        dialog_->setLabelText(StringTable::formatted(
            copying_ ? QStringLiteral("Copying “%@” (%@ of %@)") : QStringLiteral("Moving “%@” (%@ of %@)"),
            {shownName, locale.formattedDataSize(doneBytes), locale.formattedDataSize(totalBytes)}));
        if (totalBytes > 0) {
            dialog_->setRange(0, int(std::max<qint64>(1, totalBytes / 1024)));
            dialog_->setValue(int(std::min(doneBytes, totalBytes) / 1024));
        }
    }

  private:
    static constexpr int kNameWidthInCharacters = 48;

    // Centred over the owner's window, inside its screen. (Left to Qt, a second progress window of
    // the run opened at the screen's corner, its title bar out of reach.)
    void placeOver(QWidget* owner) {
        QWidget* window = owner ? owner->window() : nullptr;
        if (!window || !window->isVisible()) {
            return;
        }
        dialog_->adjustSize();
        QRect placed(QPoint(), dialog_->size());
        placed.moveCenter(window->frameGeometry().center());
        if (const QScreen* screen = window->screen()) {
            const QRect available = screen->availableGeometry();
            placed.moveLeft(std::clamp(placed.left(), available.left(),
                                       std::max(available.left(), available.right() - placed.width())));
            placed.moveTop(std::clamp(placed.top(), available.top(),
                                      std::max(available.top(), available.bottom() - placed.height())));
        }
        dialog_->move(placed.topLeft());
    }

    bool copying_;
    QPointer<QProgressDialog> dialog_;
};

}  // namespace

FileTransferAlertPresenter::FileTransferAlertPresenter(std::function<QWidget*()> ownerWindow)
    : ownerWindow_(std::move(ownerWindow)) {}

QWidget* FileTransferAlertPresenter::owner() const {
    if (ownerWindow_) {
        if (QWidget* window = ownerWindow_()) {
            return window;
        }
    }
    return QApplication::activeWindow();
}

QString FileTransferAlertPresenter::summarizedList(const QStringList& lines) {
    if (lines.size() <= kListedLines) {
        return lines.join(QLatin1Char('\n'));
    }
    return lines.mid(0, kListedLines).join(QLatin1Char('\n')) + QLatin1Char('\n') +
           StringTable::formatted(QStringLiteral("and %ld more"), {qlonglong(lines.size() - kListedLines)});
}

FileTransferResolution FileTransferAlertPresenter::ConflictAlert::resolution() const {
    QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
    if (clicked && clicked == replace) {
        return FileTransferResolution::replace;
    }
    if (clicked && clicked == skip) {
        return FileTransferResolution::skip;
    }
    return FileTransferResolution::stop;
}

FileTransferAlertPresenter::ConflictAlert FileTransferAlertPresenter::makeConflictAlert(
    const QStringList& names, bool copying, bool allowsSkip, QWidget* owner) {
    const QString verb = StringTable::text(copying ? QStringLiteral("copying") : QStringLiteral("moving"));
    ConflictAlert alert;
    alert.box = makeBox(owner);
    if (names.size() == 1) {
        alert.box->setText(StringTable::text(QStringLiteral("An item with the same name already exists")));
        alert.box->setInformativeText(StringTable::formatted(
            QStringLiteral(
                "An item named \"%@\" already exists in this location. Do you want to replace it with "
                "the one you're %@?"),
            {names.first(), verb}));
    } else {
        alert.box->setText(StringTable::formatted(
            QStringLiteral("%ld items with the same names already exist"), {qlonglong(names.size())}));
        alert.box->setInformativeText(StringTable::formatted(
            QStringLiteral("These items already exist in this location:\n\n%@\n\nDo you want to replace them "
                           "with the ones you're %@?"),
            {summarizedList(names), verb}));
    }
    alert.stop = alert.box->addButton(StringTable::text(QStringLiteral("Stop")), QMessageBox::RejectRole);
    alert.replace =
        alert.box->addButton(StringTable::text(QStringLiteral("Replace")), QMessageBox::AcceptRole);
    if (allowsSkip) {
        alert.skip = alert.box->addButton(StringTable::text(QStringLiteral("Skip")), QMessageBox::ActionRole);
    }
    alert.box->setDefaultButton(static_cast<QPushButton*>(alert.stop));
    alert.box->setEscapeButton(alert.stop);
    return alert;
}

std::unique_ptr<QMessageBox> FileTransferAlertPresenter::makeFailureAlert(
    const QList<platform::Error>& errors, bool copying, QWidget* owner) {
    auto box = makeBox(owner);
    if (errors.size() == 1) {
        const platform::Error& error = errors.first();
        box->setText(MessageBoxPresenter::errorText(error));
        const QString recovery = error.userInfo.value(QStringLiteral("recoverySuggestion")).toString();
        if (!recovery.isEmpty()) {
            box->setInformativeText(recovery);
        }
    } else {
        box->setText(StringTable::formatted(copying ? QStringLiteral("%ld items couldn't be copied")
                                                    : QStringLiteral("%ld items couldn't be moved"),
                                            {qlonglong(errors.size())}));
        QStringList descriptions;
        for (const platform::Error& error : errors) {
            descriptions.append(MessageBoxPresenter::errorText(error));
        }
        box->setInformativeText(summarizedList(descriptions));
    }
    box->setDefaultButton(box->addButton(QMessageBox::Ok));
    return box;
}

FileTransferResolution FileTransferAlertPresenter::presentConflict(const QStringList& names, bool copying,
                                                                   bool allowsSkip) {
    ConflictAlert alert = makeConflictAlert(names, copying, allowsSkip, owner());
    runModally(*alert.box);
    return alert.resolution();
}

void FileTransferAlertPresenter::presentFailures(const QList<platform::Error>& errors, bool copying) {
    if (errors.isEmpty()) {
        return;
    }
    auto box = makeFailureAlert(errors, copying, owner());
    runModally(*box);
}

}  // namespace quenbrook

namespace quenbrook {

std::unique_ptr<FileTransferProgress> FileTransferAlertPresenter::presentProgress(
    bool copying, std::function<void()> cancel) {
    return std::make_unique<ProgressWindow>(copying, std::move(cancel), owner());
}

}  // namespace quenbrook
