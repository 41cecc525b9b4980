#include "kit/ui/MessageBoxPresenter.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace quenbrook {

namespace {

// The window the box belongs to: a modal dialog already open, else the active window, else none
// (the program lives in the tray and may have no window at all).
QWidget* ownerWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

QMessageBox* makeBox(QMessageBox::Icon icon, const QString& text, const QString& informativeText) {
    auto* box = new QMessageBox(ownerWindow());
    box->setIcon(icon);
    box->setWindowTitle(platform::StringTable::text("Quenbrook"));
    box->setText(text);
    box->setInformativeText(informativeText);
    // Without an owner the box is a top-level window of its own; it must not open behind the list.
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

void openNonBlocking(QMessageBox* box) {
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    box->raise();
    box->activateWindow();
}

}  // namespace

QString MessageBoxPresenter::errorText(const platform::Error& error) {
    if (!error.message.isEmpty()) {
        return error.message;
    }
    return QStringLiteral("The operation couldn't be completed. (%1 error %2.)")
        .arg(error.domain)
        .arg(error.code);
}

bool MessageBoxPresenter::presentError(const platform::Error& error) {
    showError(error);
    return false;
}

void MessageBoxPresenter::showError(const platform::Error& error) {
    if (!platform::DispatchQueue::isMainThread()) {
        platform::DispatchQueue::main().async([error] { MessageBoxPresenter().showError(error); });
        return;
    }
    QMessageBox* box = makeBox(QMessageBox::Warning, errorText(error),
                               error.underlying ? errorText(*error.underlying) : QString());
    box->addButton(QMessageBox::Ok);
    openNonBlocking(box);
}

void MessageBoxPresenter::showMessage(const QString& title, const QString& text, const QString& button) {
    if (!platform::DispatchQueue::isMainThread()) {
        platform::DispatchQueue::main().async(
            [title, text, button] { MessageBoxPresenter().showMessage(title, text, button); });
        return;
    }
    QMessageBox* box = makeBox(QMessageBox::Information, title, text);
    box->setDefaultButton(box->addButton(button, QMessageBox::AcceptRole));
    openNonBlocking(box);
}

void MessageBoxPresenter::askWindowModal(QWidget* window, const QString& message,
                                         const QString& informativeText, const QString& firstButton,
                                         const QString& secondButton,
                                         std::function<void(bool firstChosen)> answer) {
    QMessageBox* box = makeBox(QMessageBox::Warning, message, informativeText);
    if (window) {
        box->setParent(window->window(), box->windowFlags());
    }
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QPushButton* first = box->addButton(firstButton, QMessageBox::ActionRole);
    QPushButton* second = box->addButton(secondButton, QMessageBox::ActionRole);
    box->setDefaultButton(first);
    box->setEscapeButton(second);
    QObject::connect(box, &QMessageBox::finished, box, [box, first, answer = std::move(answer)] {
        if (answer) {
            answer(box->clickedButton() == first);
        }
    });
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (window) {
        box->open();  // window-modal: only that window waits for the answer
    } else {
        box->show();
    }
    box->raise();
    box->activateWindow();
}

namespace {

// The question in a loop of its own; true when the first button answered it. Escape is the second.
bool askModally(const QString& message, const QString& informativeText, const QString& firstButton,
                const QString& secondButton, bool firstIsDefault) {
    QMessageBox* box = makeBox(QMessageBox::Warning, message, informativeText);
    // ActionRole keeps the given order; the platform would otherwise sort by role.
    QPushButton* first = box->addButton(firstButton, QMessageBox::ActionRole);
    QPushButton* second = box->addButton(secondButton, QMessageBox::ActionRole);
    box->setDefaultButton(firstIsDefault ? first : second);
    box->setEscapeButton(second);
    box->exec();
    const bool chose = box->clickedButton() == first;
    delete box;
    return chose;
}

}  // namespace

bool MessageBoxPresenter::runAlert(const QString& message, const QString& informativeText,
                                   const QString& firstButton, const QString& secondButton) {
    // The caller waits for the answer, so this one runs its own loop; it is only asked from the main
    // thread (the data model's contract).
    return askModally(message, informativeText, firstButton, secondButton, true);
}

bool MessageBoxPresenter::runDestructiveAlert(const QString& message, const QString& informativeText,
                                              const QString& destructiveButton, const QString& cancelButton) {
    // A Return pressed out of habit must not be what takes the step.
    return askModally(message, informativeText, destructiveButton, cancelButton, false);
}

}  // namespace quenbrook
