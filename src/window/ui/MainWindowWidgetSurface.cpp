/*
 * Carries out the controller's window operations on one QBMainWindow, with Qt calls and with the
 * optional functions in hints_. The window is held by a QPointer, so once it is destroyed the
 * queries answer with empty or zero values. A show has two stages: orderFront shows the window and
 * sends the hints at once, then the window's mapped signal sends them again and runs what had to
 * wait for the window manager. Windows hidden by hideOtherWindows and message boxes hidden by
 * orderOut share one list, which restoreHiddenWindows empties.
 */
#include "window/ui/MainWindowWidgetSurface.h"

#include "items/ItemsTableRoles.h"
#include "items/PreviewPanel.h"
#include "platform/desktop/WindowHints.h"
#include "window/ui/QBMainWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>

#include <utility>

namespace quenbrook {

namespace {

ScreenGeometry screenGeometry(const QScreen* screen) {
    return {QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

}  // namespace

MainWindowWidgetSurface::MainWindowWidgetSurface(QBMainWindow* window, Hints hints)
    : window_(window), hints_(std::move(hints)) {
    QObject::connect(window, &QBMainWindow::mapped, window, [this] {
        // Cleared before anything else: bringOtherWindowForward copies this flag, and reading true
        // here would arm the request again for the next map.
        mapPending_ = false;
        sendHints();
        // The window manager focuses a window it maps: the other window comes forward after that.
        if (std::exchange(bringForwardAfterMap_, false)) {
            bringOtherWindowForward();
        }
    });
}

MainWindowWidgetSurface::~MainWindowWidgetSurface() = default;

QWidget* MainWindowWidgetSurface::widget() const {
    return window_;
}

bool MainWindowWidgetSurface::isVisible() const {
    return window_ && window_->isVisible();
}

double MainWindowWidgetSurface::alpha() const {
    return window_ ? window_->windowOpacity() : 0.0;
}

void MainWindowWidgetSurface::setAlpha(double alpha) {
    if (window_) {
        window_->setWindowOpacity(alpha);
    }
}

void MainWindowWidgetSurface::orderFront(quint32 timestamp) {
    if (!window_) {
        return;
    }
    // Read before the window is shown, since isVisible() is true right afterwards. A window that
    // is already up awaits no map.
    mapPending_ = !window_->isVisible();
    bringForwardAfterMap_ = false;
    window_->orderFront();
    sendHints();
    window_->activateWindow();
    if (hints_.activate) {
        hints_.activate(window_, timestamp);
    }
}

void MainWindowWidgetSurface::orderOut() {
    if (window_) {
        // Hiding ends the wait for a map and drops a request that was put off until then.
        mapPending_ = false;
        bringForwardAfterMap_ = false;
        // A question waiting over the window (a window-modal box of its own) goes with it, rather than
        // stand alone on the screen, and comes back with it at the next show. Qt leaves a child window
        // up when its parent hides.
        for (QObject* child : window_->children()) {
            auto* box = qobject_cast<QMessageBox*>(child);
            if (box && box->isWindow() && box->isVisible() && box->windowModality() == Qt::WindowModal) {
                hiddenWindows_.append(box);
                box->hide();
            }
        }
        window_->hide();
    }
}

// The level is kept even without a window or a hook, because level() answers with it when no level
// hook is set.
void MainWindowWidgetSurface::setLevel(int level) {
    level_ = level;
    if (window_ && hints_.setLevel) {
        hints_.setLevel(window_, level);
    }
}

void MainWindowWidgetSurface::applyLevelRule() {
    if (hints_.applyLevelRule) {
        hints_.applyLevelRule();
    } else {
        setLevel(kFloatingWindowLevel);
    }
}

void MainWindowWidgetSurface::bringOtherWindowForward() {
    if (hints_.bringOtherWindowForward) {
        hints_.bringOtherWindowForward();
        // With a map pending, the window manager may still focus the main window over the other
        // one, so the mapped handler repeats the call once. Otherwise this one call is enough.
        bringForwardAfterMap_ = mapPending_;
    }
}

void MainWindowWidgetSurface::sendHints() {
    if (!window_ || !window_->isVisible()) {
        return;
    }
    if (hints_.afterMap) {
        hints_.afterMap(window_);
    }
}

void MainWindowWidgetSurface::hideOtherWindows() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Windows that are already hidden are passed over, or the restore would show something
        // that was not up before. Popups and tooltips are momentary and are not brought back
        // either.
        if (widget == window_ || !widget->isVisible() || widget->inherits("QSystemTrayIconSys") ||
            widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip) {
            continue;
        }
        hiddenWindows_.append(widget);
        widget->hide();
    }
}

void MainWindowWidgetSurface::restoreHiddenWindows() {
    // The list is emptied before the first show, so a window hidden while this loop runs lands in
    // a fresh list. Entries whose widget has been destroyed meanwhile read as null and are
    // skipped.
    const QList<QPointer<QWidget>> windows = std::exchange(hiddenWindows_, {});
    for (const QPointer<QWidget>& widget : windows) {
        if (widget) {
            widget->show();
        }
    }
}

void MainWindowWidgetSurface::layoutContent() {
    if (window_ && window_->layout()) {
        // Runs a pending layout now rather than in a later turn of the loop, so sizes read next
        // are current.
        window_->layout()->activate();
    }
}

void MainWindowWidgetSurface::closePreviewPanel() {
    // Only a panel that exists is asked; none is made for it.
    if (const auto panel = PreviewPanel::shared(); panel && panel->isVisible()) {
        panel->close();
    }
}

QRectF MainWindowWidgetSurface::frame() const {
    return window_ ? QRectF(window_->currentFrame()) : QRectF();
}

void MainWindowWidgetSurface::setFrame(const QRectF& frame) {
    if (window_) {
        window_->place(frame);
    }
}

std::optional<ScreenGeometry> MainWindowWidgetSurface::windowScreen() const {
    if (!window_ || !window_->screen()) {
        return std::nullopt;
    }
    return screenGeometry(window_->screen());
}

std::optional<ScreenGeometry> MainWindowWidgetSurface::primaryScreen() const {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        return screenGeometry(screen);
    }
    return std::nullopt;
}

std::vector<ScreenGeometry> MainWindowWidgetSurface::screens() const {
    std::vector<ScreenGeometry> all;
    for (const QScreen* screen : QGuiApplication::screens()) {
        all.push_back(screenGeometry(screen));
    }
    return all;
}

QPointF MainWindowWidgetSurface::cursorPosition() const {
    return QCursor::pos();
}

bool MainWindowWidgetSurface::pointerButtonHeld() const {
    return platform::WindowHints::pointerButtonHeld();
}

// The result is relative to the top-left corner of the window's frame, decorations included, and
// is empty when no view offers a usable row.
std::optional<QRectF> MainWindowWidgetSurface::firstCellInFrame() const {
    if (!window_) {
        return std::nullopt;
    }
    // The items table: the first item view in the window's tree that lists items.
    const auto views = window_->findChildren<QAbstractItemView*>();
    for (QAbstractItemView* view : views) {
        // Row 0 decides for the whole view: an empty model, or a first row without a file item,
        // passes the search on to the next view.
        if (!view->model() || view->model()->rowCount() == 0 || !fileItemAt(view->model()->index(0, 0))) {
            continue;
        }
        QRect cell = view->visualRect(view->model()->index(0, 0));
        if (cell.isEmpty()) {
            continue;
        }
        // A scrolled list: the pointer goes on the first row it shows whole, not on the first row
        // somewhere above the window.
        if (cell.top() < 0) {
            QModelIndex top = view->indexAt(QPoint(cell.center().x(), 0));
            if (top.isValid() && view->visualRect(top).top() < 0) {
                // The row at the top edge is cut off, so the next one is taken. With rows 24 high
                // and row 0 at -50, row 2 lies at -2 and row 3, at 22, is chosen.
                top = view->model()->index(top.row() + 1, 0);
            }
            const QRect shown = top.isValid() ? view->visualRect(top) : QRect();
            // If that row does not exist or runs past the bottom of the viewport, the cell stays
            // the first row.
            if (!shown.isEmpty() && shown.top() >= 0 && shown.bottom() < view->viewport()->height()) {
                cell = shown;
            }
        }
        const QPoint topLeft = view->viewport()->mapToGlobal(cell.topLeft());
        // A cell at (130, 260) on the screen in a frame at (100, 200) gives (30, 60).
        return QRectF(QPointF(topLeft - window_->currentFrame().topLeft()), QSizeF(cell.size()));
    }
    return std::nullopt;
}

}  // namespace quenbrook
