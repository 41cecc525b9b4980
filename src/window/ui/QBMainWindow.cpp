#include "window/ui/QBMainWindow.h"

#include "items/ItemsConstants.h"
#include "kit/SettingKeys.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StringTable.h"
#include "platform/foundation/UserDefaults.h"
#include "window/QBMainWindowController.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <chrono>

namespace quenbrook {

namespace {

// A user's drag of the window arrives as a run of moves; it counts as ended after this pause.
constexpr int kMoveEndMilliseconds = 300;
// The frame is written once the window has stood still this long.
constexpr int kSaveDelayMilliseconds = 500;

}  // namespace

QBMainWindow::QBMainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      saveTimer_(this, [this] { saveFrame(); }),
      moveEndTimer_(this, [this] {
          userMoving_ = false;
          if (delegate_.didMove) {
              delegate_.didMove();
          }
      }) {
    setObjectName(QStringLiteral("QuenbrookMainWindow"));
    setWindowTitle(platform::StringTable::text("Quenbrook"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kDefaultWidth, kDefaultHeight);

    // Exactly these modifiers: Ctrl+Shift+F and the like go to the ordinary handling. The keys fire
    // from every panel of the window, whatever has the focus.
    const auto bind = [this](QKeyCombination keys, std::function<void(bool)> Delegate::*action, bool on) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action, on] {
            if (const auto& call = delegate_.*action) {
                call(on);
            }
        });
    };
    bind(Qt::CTRL | Qt::Key_F, &Delegate::flagItems, true);
    bind(Qt::CTRL | Qt::ALT | Qt::Key_F, &Delegate::flagItems, false);
    bind(Qt::CTRL | Qt::Key_S, &Delegate::favoriteItems, true);
    bind(Qt::CTRL | Qt::ALT | Qt::Key_S, &Delegate::favoriteItems, false);
}

QBMainWindow::~QBMainWindow() = default;

void QBMainWindow::postOrderFront(QLatin1StringView name) {
    platform::NotificationCenter::defaultCenter().post(QString(name), this);
}

void QBMainWindow::orderFront() {
    if (isVisible()) {
        postOrderFront(kWindowWillOrderFrontNotification);
    } else {
        // showEvent posts the will-notice: by then the window counts as visible.
        show();
    }
    raise();
    postOrderFront(kWindowDidOrderFrontNotification);
}

void QBMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        postOrderFront(kWindowWillOrderFrontNotification);
    }
    // The hints and the frame's size belong to the mapped window: told at its first expose.
    awaitingExpose_ = true;
    awaitingFirstPaint_ = true;
    if (QWindow* handle = windowHandle(); handle && !watchingHandle_) {
        handle->installEventFilter(this);
        watchingHandle_ = true;
    }
}

bool QBMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle() && awaitingFirstPaint_ &&
        windowHandle()->isExposed()) {
        awaitingFirstPaint_ = false;
        // The expose paints the window and flushes it to the screen before the loop turns: how long
        // a show takes to reach the screen is measured against this line (on the monotonic clock, as
        // the X server's times are).
        QTimer::singleShot(0, this, [] {
            const auto since = std::chrono::steady_clock::now().time_since_epoch();
            QBDiagnosticLog::debug(
                QStringLiteral("Window"),
                QStringLiteral("firstPaint monotonicUs=%1")
                    .arg(std::chrono::duration_cast<std::chrono::microseconds>(since).count()));
        });
    }
    if (event->type() == QEvent::Expose && watched == windowHandle() && awaitingExpose_ &&
        windowHandle()->isExposed()) {
        awaitingExpose_ = false;
        // After the expose itself is handled.
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) {
                Q_EMIT mapped();
            }
        });
    }
    return QWidget::eventFilter(watched, event);
}

void QBMainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        saveFrame();
    }
}

void QBMainWindow::closeEvent(QCloseEvent* event) {
    // Never closed: the controller hides it.
    event->ignore();
    if (delegate_.closeRequested) {
        delegate_.closeRequested();
    }
}

void QBMainWindow::place(const QRectF& frame) {
    placing_ = true;
    const QSize decorations = currentFrame().size() - size();
    const QSize client = (frame.size().toSize() - decorations).expandedTo(minimumSize());
    if (client != size()) {
        resize(client);
    }
    move(frame.topLeft().toPoint());
    placing_ = false;
    saveTimer_.start(kSaveDelayMilliseconds);
}

QRect QBMainWindow::currentFrame() const {
    if (const QWindow* handle = windowHandle(); handle && isVisible()) {
        return handle->frameGeometry();
    }
    return frameGeometry();
}

void QBMainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (placing_ || !isVisible()) {
        return;
    }
    // A move we did not make: the user (or the window manager) moved the window.
    if (!userMoving_) {
        userMoving_ = true;
        if (delegate_.willMove) {
            delegate_.willMove();
        }
    }
    moveEndTimer_.start(kMoveEndMilliseconds);
    saveTimer_.start(kSaveDelayMilliseconds);
}

void QBMainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) {
        saveTimer_.start(kSaveDelayMilliseconds);
    }
}

void QBMainWindow::saveFrame() {
    platform::UserDefaults::standard().set(kMainWindowFrameKey, saveGeometry());
}

void QBMainWindow::restoreFrame() {
    const QByteArray saved = platform::UserDefaults::standard().get(kMainWindowFrameKey);
    if (!saved.isEmpty()) {
        restoreGeometry(saved);
    }
}

}  // namespace quenbrook
