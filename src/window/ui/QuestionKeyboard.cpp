#include "window/ui/QuestionKeyboard.h"

#include "platform/desktop/WindowHints.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace quenbrook {

namespace {

// Long enough for the window manager to have acted on the map or the activation it was asked for.
constexpr int kSettleMilliseconds = 80;
// A click or key this recent brought up the window that has the keyboard now.
constexpr qint64 kPersonsChoiceMilliseconds = 1500;
// A question just shown may not be mapped yet at the first try.
constexpr int kTriesAfterShow = 4;

bool takesKeyboard(const QWidget* widget) {
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop &&
           !widget->inherits("QSystemTrayIconSys") &&
           !widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

}  // namespace

QuestionKeyboard::QuestionKeyboard(QObject* parent) : QObject(parent) {
    if (qApp)
        qApp->installEventFilter(this);
}

QuestionKeyboard::~QuestionKeyboard() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool QuestionKeyboard::isQuestion(const QWidget* window) {
    return window && window->isWindow() && qobject_cast<const QMessageBox*>(window) != nullptr;
}

QWidget* QuestionKeyboard::question() const {
    for (const QPointer<QWidget>& question : questions_) {
        if (question && question->isVisible() && !question->isMinimized())
            return question;
    }
    // One shown before this watch began.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isQuestion(window) && window->isVisible() && !window->isMinimized())
            return window;
    }
    return nullptr;
}

bool QuestionKeyboard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            // The person's own click or key in another window of ours; the tray icon's click only asks
            // for the main window, and a question shown with it is still to be answered first.
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && !isQuestion(widget->window()) && !widget->window()->inherits("QSystemTrayIconSys"))
                sinceInput_.start();
            break;
        case QEvent::Show: {
            auto* window = qobject_cast<QWidget*>(watched);
            if (!isQuestion(window))
                break;
            questions_.erase(
                std::remove_if(questions_.begin(), questions_.end(),
                               [window](const QPointer<QWidget>& w) { return !w || w == window; }),
                questions_.end());
            questions_.insert(questions_.begin(), window);
            sinceQuestion_.start();
            scheduleHandOver(kTriesAfterShow);
            break;
        }
        case QEvent::ActivationChange: {
            auto* window = qobject_cast<QWidget*>(watched);
            if (takesKeyboard(window) && window->isActiveWindow() && !isQuestion(window) && question())
                scheduleHandOver(1);
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

bool QuestionKeyboard::personChoseAnotherWindow() const {
    // A click or key since the question showed, and just now: what it opened or chose keeps the
    // keyboard (a menu entry that opens Settings, a click into the main window).
    return sinceInput_.isValid() && sinceInput_.elapsed() < kPersonsChoiceMilliseconds &&
           (!sinceQuestion_.isValid() || sinceInput_.elapsed() < sinceQuestion_.elapsed());
}

void QuestionKeyboard::scheduleHandOver(int tries) {
    if (scheduled_)
        return;
    scheduled_ = true;
    QTimer::singleShot(kSettleMilliseconds, this, [this, tries] {
        scheduled_ = false;
        handOver(tries);
    });
}

void QuestionKeyboard::handOver(int tries) {
    QWidget* asking = question();
    QWidget* active = QApplication::activeWindow();
    // Only from a window of ours: a question shown while the person works in another program comes
    // up as its presenter shows it, and takes the keyboard once one of our windows would have it.
    if (!asking || !active || active == asking)
        return;
    if (personChoseAnotherWindow())
        return;
    asking->raise();
    asking->activateWindow();
    if (asking->testAttribute(Qt::WA_WState_Created))
        platform::WindowHints::activate(quint32(asking->winId()), 0);
    // The window manager may still focus a window it maps after this: looked at again.
    if (tries > 1)
        scheduleHandOver(tries - 1);
}

}  // namespace quenbrook
