/*
 * Runs a floating preview panel driven by a view that offers to control it. Showing the panel
 * finds that controller and hands it control, then loads the current item from the data source.
 * Names and icons are gathered at once; file reading and decoding go to a worker, whose result
 * returns to the main queue and lands on one of the stacked pages. A generation number, raised for
 * each new item or blanking, lets late results be dropped. Controller and data source are borrowed
 * and cleared when control ends, while the window is created on first need and reused.
 */
#include "items/ui/PreviewPanelWindow.h"

#include "items/FileItemIcons.h"
#include "items/ItemsHostWindow.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/files/NativePath.h"
#include "platform/foundation/StringTable.h"
#include "platform/graphics/ImageDecoder.h"
#include "platform/graphics/ThemeIconIndex.h"
#include "platform/store/ManagedObjectContext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace quenbrook {

namespace {

constexpr QSize kInitialSize(560, 460);
// Pictures are decoded for a box this large (pixels); the panel never zooms past it.
constexpr QSize kImageBox(1600, 1600);
// Icon sides in logical pixels; showLoaded multiplies them by the device pixel ratio, so 128
// becomes 256 real pixels at ratio 2.
constexpr int kInfoIconSize = 128;
constexpr int kFaviconSize = 64;

// The bytes as UTF-8, leaving out a character the cut at the end of the read split in two.
QString decodeTextStart(QByteArray bytes, bool truncated) {
    // Step back over the trailing continuation bytes (10xxxxxx), at most three since a UTF-8
    // character has at most four bytes, to reach the byte that starts the last character.
    if (truncated) {
        qsizetype continuation = 0;
        qsizetype i = bytes.size() - 1;
        while (i >= 0 && continuation < 3 && (static_cast<uchar>(bytes.at(i)) & 0xC0) == 0x80) {
            ++continuation;
            --i;
        }
        if (i >= 0) {
            const uchar lead = static_cast<uchar>(bytes.at(i));
            const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // Fewer bytes than the lead byte promises means the cut fell inside the character, so
            // it goes. E2 82 has a lead of length 3 and one continuation byte: 3 > 2, cut off.
            // With the complete E2 82 AC, 3 > 3 is false and the text stays whole.
            if (length > continuation + 1) {
                bytes.truncate(i);
            }
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder.decode(bytes);
}

// Paints a picture scaled to fit, centred, never enlarged.
class ImageView : public QWidget {
  public:
    using QWidget::QWidget;
    void setImage(const QImage& image) {
        image_ = image;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (image_.isNull()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal ratio = devicePixelRatioF();
        // One image pixel per screen pixel: the size in real pixels is divided by the ratio to get
        // logical units.
        QSizeF size = QSizeF(image_.size()) / ratio;
        // Leaves 8 logical pixels free on every side.
        const QSizeF room = QSizeF(rect().size()) - QSizeF(16, 16);
        if (size.width() > room.width() || size.height() > room.height()) {
            // Reached only when the picture is too large, so small ones keep their size. A
            // 1600x1200 picture at ratio 2 counts as 800x600; in a 560x460 view the room is
            // 544x444, and it is drawn at 544x408.
            size.scale(room, Qt::KeepAspectRatio);
        }
        const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        painter.drawImage(target, image_);
    }

  private:
    QImage image_;
};

// Null as well when the panel itself is active, so that callers do not take the panel for the
// window it serves.
QWidget* activeWindowOtherThan(const QWidget* panel) {
    QWidget* active = QApplication::activeWindow();
    return active == panel ? nullptr : active;
}

}  // namespace

// What the worker found out about an item.
struct PreviewPanelWindow::Loaded {
    // The panel's generation_ when the load began; a result is shown only if the two still match.
    quint64 generation = 0;
    // For a local file this stays Info unless the worker decodes a picture or opens a text.
    // Anything else is marked WebPage before the worker starts.
    Content content = Content::Info;
    QString path;
    QImage image;  // the picture, a thumbnail or a favicon
    QString text;
    QString typeName;
    bool exists = false;
    bool isFolder = false;
    qint64 size = 0;
    QDateTime modified;
    // Web pages.
    QString title;
    QString address;
    // An image, not a pixmap: the worker may drop the last reference to this struct.
    QImage fallbackIcon;
};

// The top-level widget behind the panel. It builds the pages and passes keys and closing on to its
// owner, which fills the pages and takes the decisions.
class PreviewPanelWindow::Window : public QWidget {
  public:
    explicit Window(PreviewPanelWindow* owner) : QWidget(nullptr, Qt::Tool), owner_(owner) {
        setObjectName(QStringLiteral("PreviewPanelWindow"));
        // Closing only hides the widget, so the owner can show the same one again.
        setAttribute(Qt::WA_DeleteOnClose, false);
        // The list that opened it keeps the keyboard: Space and Escape there close the panel alone.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        resize(kInitialSize);

        stack = new QStackedWidget(this);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack);

        stack->addWidget(new QWidget(stack));  // nothing, or still loading

        imageView = new ImageView(stack);
        stack->addWidget(imageView);

        textView = new QPlainTextEdit(stack);
        textView->setReadOnly(true);
        textView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        textView->setFocusPolicy(Qt::NoFocus);
        stack->addWidget(textView);

        // Icon with name, type, size and date; also the web page's favicon, title and address.
        auto* info = new QWidget(stack);
        auto* infoLayout = new QHBoxLayout(info);
        infoLayout->setContentsMargins(24, 24, 24, 24);
        infoLayout->setSpacing(20);
        iconLabel = new QLabel(info);
        iconLabel->setAlignment(Qt::AlignCenter);
        iconLabel->setMinimumSize(kInfoIconSize, kInfoIconSize);
        infoLayout->addWidget(iconLabel, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout();
        texts->addStretch(1);
        nameLabel = new QLabel(info);
        QFont bold = nameLabel->font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() + 3);
        nameLabel->setFont(bold);
        nameLabel->setWordWrap(true);
        // File names and page titles are shown literally; without this a name that looks like
        // markup would be rendered as rich text.
        nameLabel->setTextFormat(Qt::PlainText);
        texts->addWidget(nameLabel);
        detailsLabel = new QLabel(info);
        detailsLabel->setWordWrap(true);
        detailsLabel->setTextFormat(Qt::PlainText);
        // A long address has nowhere to wrap: it is cut at the panel's edge instead of widening it.
        detailsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        nameLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(detailsLabel);
        texts->addStretch(1);
        infoLayout->addLayout(texts, 1);
        stack->addWidget(info);
    }

    QStackedWidget* stack = nullptr;
    ImageView* imageView = nullptr;
    QPlainTextEdit* textView = nullptr;
    QLabel* iconLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* detailsLabel = nullptr;
    // Indexes into the stack, which must match the order of the addWidget calls in the
    // constructor. A page inserted between the others shifts those after it.
    static constexpr int kBlankPage = 0, kImagePage = 1, kTextPage = 2, kInfoPage = 3;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!owner_->handleKey(event)) {
            QWidget::keyPressEvent(event);
        }
    }
    // Closing from the window system arrives here, whereas PreviewPanelWindow::close() hides the
    // widget directly. Either way control ends and the pages are blanked.
    void closeEvent(QCloseEvent* event) override {
        owner_->windowClosed();
        event->accept();
    }

  private:
    PreviewPanelWindow* owner_;
};

PreviewPanelWindow::PreviewPanelWindow() : PreviewPanelWindow(Services()) {}

// Services left empty get defaults here, so the rest of the class calls them without checking. A
// caller can supply its own to work without the shared model or main window.
PreviewPanelWindow::PreviewPanelWindow(Services services) : services_(std::move(services)) {
    if (!services_.itemForSourceObject) {
        services_.itemForSourceObject = [](const std::any& sourceObject) -> FileItem* {
            // The pointer form of any_cast gives null on another type instead of throwing, so the
            // two accepted kinds can be tried in turn: a FileItem pointer, then an object ID
            // looked up in the model's UI context. Anything else yields null.
            if (const auto* item = std::any_cast<FileItem*>(&sourceObject)) {
                return *item;
            }
            const auto* id = std::any_cast<platform::ManagedObjectID>(&sourceObject);
            if (!id) {
                return nullptr;
            }
            ZMDataModel* model = ZMDataModel::sharedDataModel();
            const auto ui = model ? model->uiContext() : nullptr;
            return ui ? dynamic_cast<FileItem*>(ui->objectRegisteredForID(*id)) : nullptr;
        };
    }
    if (!services_.mainWindow) {
        services_.mainWindow = []() -> QWidget* {
            if (const auto main = ItemsHostWindow::shared()) {
                if (QWidget* window = main->mainWindow()) {
                    return window;
                }
            }
            return nullptr;
        };
    }
}

PreviewPanelWindow::~PreviewPanelWindow() {
    // Control ends while the window still exists, because releaseControl needs it to disconnect
    // the destroyed handler and the controller is called with this panel.
    releaseControl();
    // Without an application the window system is gone already; the widget cannot be deleted then.
    if (window_ && QCoreApplication::instance()) {
        delete window_.data();
    }
}

// Creates the window on the first call, even through a const panel; later calls return the same
// one. Code that must not create it tests window_ instead.
QWidget* PreviewPanelWindow::window() const {
    if (!window_) {
        auto* self = const_cast<PreviewPanelWindow*>(this);
        self->window_ = new Window(self);
        // The window is the connection's context, so focus changes stop reaching the panel once
        // the window is deleted.
        QObject::connect(qApp, &QApplication::focusChanged, self->window_, [self] { self->focusMoved(); });
    }
    return window_;
}

bool PreviewPanelWindow::isVisible() const {
    return window_ && window_->isVisible();
}

// The service's window comes first; failing that, the active window unless it is the panel. The
// result may be null.
QWidget* PreviewPanelWindow::findMainWindow() const {
    QWidget* main = services_.mainWindow();
    return main ? main : activeWindowOtherThan(window_);
}

// Looks in the active window, or in the main window when the panel itself or no window is active.
// The search goes from the focused widget up through its parents, so the innermost willing
// controller wins.
PreviewPanelController* PreviewPanelWindow::findController() const {
    QWidget* active = activeWindowOtherThan(window_);
    if (!active) {
        active = findMainWindow();
    }
    if (!active) {
        return nullptr;
    }
    for (QWidget* widget = active->focusWidget() ? active->focusWidget() : active; widget;
         widget = widget->parentWidget()) {
        auto* controller = dynamic_cast<PreviewPanelController*>(widget);
        if (controller && controller->acceptsPreviewPanelControl()) {
            return controller;
        }
        // The window itself is the last one asked; going on would reach the parent of a dialog.
        if (widget == active) {
            break;
        }
    }
    return nullptr;
}

// Expects that the former controller has been released. The controller is kept twice: as the
// interface to call, and as a guarded widget pointer that turns null when the widget is deleted.
void PreviewPanelWindow::takeControl(PreviewPanelController* controller) {
    controller_ = controller;
    controllerWidget_ = dynamic_cast<QWidget*>(controller);
    if (controllerWidget_) {
        // A controller that goes away takes its data source with it.
        QObject::connect(controllerWidget_, &QObject::destroyed, window(), [this, controller] {
            // Compared by address only, as the controller is already being destroyed and must not
            // be called. A different current controller is left alone.
            if (controller_ == controller) {
                controller_ = nullptr;
                dataSource_ = nullptr;
                showNothing();
            }
        });
    }
    controller->beginPreviewPanelControl(*this);
}

void PreviewPanelWindow::releaseControl() {
    PreviewPanelController* controller = controller_;
    // Asked before the pointers are cleared: a controller whose widget is gone must not get the
    // end call.
    const bool alive = !controllerWidget_.isNull();
    if (controllerWidget_ && window_) {
        QObject::disconnect(controllerWidget_, &QObject::destroyed, window_, nullptr);
    }
    // Cleared before the controller is told, so a nested call of releaseControl finds nothing left
    // to end.
    controller_ = nullptr;
    controllerWidget_ = nullptr;
    if (controller && alive) {
        controller->endPreviewPanelControl(*this);
    }
    // Dropped even if the controller did not clear it, since the source is only borrowed for the
    // time of control.
    dataSource_ = nullptr;
}

// Also serves a panel that is already visible: it then changes controller if needed, raises the
// window and starts again at the first item. Keeping the same controller causes no end and begin
// calls.
void PreviewPanelWindow::show() {
    QWidget* panel = window();
    PreviewPanelController* controller = findController();
    if (controller && controller != controller_) {
        releaseControl();
        takeControl(controller);
    } else if (!controller && controller_) {
        releaseControl();
    }
    if (QWidget* main = findMainWindow(); main && main != panel) {
        // Transient for the main window: the window manager keeps it above that window.
        panel->winId();
        main->winId();
        // The winId calls above create the native windows; before that windowHandle() can be null
        // and there is nothing to link.
        if (panel->windowHandle() && main->windowHandle()) {
            panel->windowHandle()->setTransientParent(main->windowHandle());
        }
    }
    // Order matters: the size is limited first, then the position is worked out from it, and both
    // happen before the window appears. placeBesideSource does nothing once the panel is visible.
    keepOnScreen();
    placeBesideSource();
    panel->show();
    panel->raise();
    reload();
}

// Picks the first place with room: right of the window, left of it, right of the source, then left
// of the source. The panel is centred vertically on the source, and the result is finally pushed
// into the work area. All rectangles are in screen coordinates.
QPoint PreviewPanelWindow::placementBeside(const QSize& frame, const QRect& source, const QRect& window,
                                           const QRect& workArea) {
    constexpr int kGap = 8;
    int x = 0;
    if (window.right() + kGap + frame.width() <= workArea.right() + 1) {
        // QRect::right() is the last column inside, hence the + 1. A window over columns 100 to
        // 899 puts the panel at 908, leaving columns 900 to 907 as the gap.
        x = window.right() + 1 + kGap;
    } else if (window.left() - kGap - frame.width() >= workArea.left()) {
        x = window.left() - kGap - frame.width();
    } else if (source.right() + kGap + frame.width() <= workArea.right() + 1) {
        x = source.right() + 1 + kGap;
    } else {
        x = source.left() - kGap - frame.width();
    }
    int y = source.center().y() - frame.height() / 2;
    // The outer max wins when the panel is larger than the area, so its left and top edges stay
    // visible rather than its far ones.
    x = std::max(workArea.left(), std::min(workArea.right() + 1 - frame.width(), x));
    y = std::max(workArea.top(), std::min(workArea.bottom() + 1 - frame.height(), y));
    return {x, y};
}

// Acts only on a hidden panel, so stepping or reloading never moves one the user has placed.
// Without a source frame the position is left as it is.
void PreviewPanelWindow::placeBesideSource() {
    if (!window_ || window_->isVisible() || !dataSource_ || dataSource_->numberOfPreviewItems() <= 0) {
        return;
    }
    // The first item, because reload() starts there too when the panel is shown.
    const std::optional<QBQLPreviewItem> first = dataSource_->previewItemAtIndex(0);
    const QRect source = first ? dataSource_->sourceFrameOnScreenForPreviewItem(*first) : QRect();
    if (source.isEmpty()) {
        return;
    }
    QWidget* main = findMainWindow();
    const QScreen* screen = QGuiApplication::screenAt(source.center());
    if (!screen) {
        screen = main && main != window_ ? main->screen() : window_->screen();
    }
    if (!screen) {
        return;
    }
    // Without a main window the source stands in for it, so the panel is kept clear of the source
    // alone.
    const QRect window = main && main != window_ ? main->frameGeometry() : source;
    // The window manager's frame is not known before the first show: a title bar's worth is kept for it.
    QSize frame = window_->frameGeometry().size();
    // Equal sizes mean no frame is known yet: 560x460 is then treated as 560x490.
    if (frame == window_->size()) {
        frame += QSize(0, 30);
    }
    window_->move(placementBeside(frame, source, window, screen->availableGeometry()));
}

// Limits the size to the work area of the main window's screen, or the panel's own if there is no
// main window, then moves a visible panel back inside. It runs before showing and again after each
// load.
void PreviewPanelWindow::keepOnScreen() {
    if (!window_) {
        return;
    }
    QWidget* main = findMainWindow();
    const QScreen* screen = main && main != window_ ? main->screen() : window_->screen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // The window manager's frame around it, once known; a title bar's worth before.
    const QRect frame = window_->frameGeometry();
    // Thickness of the frame on each side, as the distance between outer and inner rectangle.
    const QMargins decorations(
        window_->geometry().left() - frame.left(), window_->geometry().top() - frame.top(),
        frame.right() - window_->geometry().right(), frame.bottom() - window_->geometry().bottom());
    // The maximum applies to the widget without its frame. With no frame known, a work area of
    // 1366x768 leaves 1366x738.
    const QSize room = area.size().shrunkBy(decorations.isNull() ? QMargins(0, 30, 0, 0) : decorations);
    window_->setMaximumSize(room);
    if (window_->width() > room.width() || window_->height() > room.height()) {
        window_->resize(window_->size().boundedTo(room));
    }
    if (!window_->isVisible()) {
        return;  // the window manager places it; the next content moves it in if need be
    }
    QRect placed = window_->frameGeometry();
    // Left and top take precedence if the frame does not fit, which keeps the title bar within
    // reach.
    placed.moveLeft(std::max(area.left(), std::min(area.right() - placed.width() + 1, placed.left())));
    placed.moveTop(std::max(area.top(), std::min(area.bottom() - placed.height() + 1, placed.top())));
    // Only a real change leads to a move, so a panel already inside is not disturbed.
    if (placed.topLeft() != window_->frameGeometry().topLeft()) {
        window_->move(placed.topLeft());
    }
}

// closing_ covers the whole sequence: a controller that closes the panel while being told that its
// control ends comes back here and returns at once.
void PreviewPanelWindow::close() {
    if (closing_) {
        return;
    }
    closing_ = true;
    releaseControl();
    if (window_) {
        handFocusBackToMainWindow();
        window_->hide();
    }
    showNothing();
    closing_ = false;
}

void PreviewPanelWindow::handFocusBackToMainWindow() {
    // Closed while it had the keyboard, the panel gives it back to the main window, as it was before
    // the panel came. Asked before the panel goes, so the window manager never finds the program
    // without a focused window (the main window would take that for another program's turn and hide).
    if (!window_ || !window_->isActiveWindow()) {
        return;
    }
    QWidget* main = findMainWindow();
    if (main && main != window_ && main->isVisible()) {
        main->activateWindow();
    }
}

// The counterpart of close() for a close event. It does not hide the window, since accepting the
// event does that, and shares closing_ so the two cannot run inside each other.
void PreviewPanelWindow::windowClosed() {
    if (closing_) {
        return;
    }
    closing_ = true;
    handFocusBackToMainWindow();
    releaseControl();
    showNothing();
    closing_ = false;
}

// Runs on every focus change in the application. Focus in the panel itself is ignored, and so is a
// place without a willing controller: the present one then stays in charge.
void PreviewPanelWindow::focusMoved() {
    if (!isVisible() || QApplication::activeWindow() == window_) {
        return;
    }
    // Another view that can drive the panel took the focus: it takes over.
    PreviewPanelController* controller = findController();
    if (controller && controller != controller_) {
        releaseControl();
        takeControl(controller);
        reload();
    }
}

// Plain arrows step between items first. With fewer than two items step() declines, and the key
// goes on to the data source. The source is also asked before Escape and Space close the panel, so
// it can claim those. False means nobody used the key.
bool PreviewPanelWindow::handleKey(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        event->modifiers() == Qt::NoModifier && step(event->key() == Qt::Key_Right ? 1 : -1)) {
        return true;
    }
    if (dataSource_ && dataSource_->handlePreviewPanelKeyEvent(event)) {
        return true;
    }
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        close();
        return true;
    }
    return false;
}

void PreviewPanelWindow::setDataSource(PreviewPanelDataSource* dataSource) {
    dataSource_ = dataSource;
    // A hidden panel loads nothing; show() reloads once it is on screen.
    if (isVisible()) {
        reload();
    }
}

void PreviewPanelWindow::reload() {
    index_ = 0;
    showCurrent();
}

// Returns false without changing anything if there is nothing to step to or the panel is hidden,
// which lets handleKey pass the key on.
bool PreviewPanelWindow::step(int delta) {
    const int count = dataSource_ ? dataSource_->numberOfPreviewItems() : 0;
    if (count < 2 || !isVisible()) {
        return false;
    }
    // Wraps at both ends. The added count is needed because % keeps the sign: from 0 back by 1
    // among 3 items, -1 % 3 is -1, and (-1 + 3) % 3 gives 2.
    index_ = ((index_ + delta) % count + count) % count;
    showCurrent();
    return true;
}

void PreviewPanelWindow::showCurrent() {
    const int count = dataSource_ ? dataSource_->numberOfPreviewItems() : 0;
    if (count <= 0) {
        showNothing();
        return;
    }
    // The source may have fewer items than when the index was set.
    index_ = std::clamp(index_, 0, count - 1);
    const std::optional<QBQLPreviewItem> item = dataSource_->previewItemAtIndex(index_);
    if (!item) {
        showNothing();
        return;
    }
    // Comes before the numbering below, because it sets the plain title that the numbering reads
    // back and extends. The later result of the load does not touch the title.
    show(*item);
    if (count > 1) {
        // Several items selected: the title says which of them this is.
        window_->setWindowTitle(platform::StringTable::text("%1 (%2 of %3)")
                                    .arg(window_->windowTitle())
                                    .arg(index_ + 1)
                                    .arg(count));
    }
}

void PreviewPanelWindow::showNothing() {
    // Makes any load still under way outdated, so it cannot fill the blank panel afterwards.
    ++generation_;
    content_ = Content::Nothing;
    if (window_) {
        window_->setWindowTitle(QString());
        window_->stack->setCurrentIndex(Window::kBlankPage);
        window_->imageView->setImage({});
        window_->textView->clear();
    }
}

// Starts loading one item. Whatever needs the model or the item is read here, and the worker gets
// only the Loaded struct and a copy of the favicon bytes. Until the result arrives the panel shows
// its title over the blank page.
void PreviewPanelWindow::show(const QBQLPreviewItem& item) {
    window();
    const quint64 generation = ++generation_;
    content_ = Content::Loading;
    window_->stack->setCurrentIndex(Window::kBlankPage);

    FileItem* fileItem = services_.itemForSourceObject(item.sourceObject());
    const QUrl url = item.previewItemURL();
    auto loaded = std::make_shared<Loaded>();
    loaded->generation = generation;
    QByteArray favicon;
    if (url.isLocalFile()) {
        loaded->path = platform::localPath(url);
        loaded->title = item.previewItemTitle().isEmpty()
                            ? platform::displayPath(QFileInfo(loaded->path).fileName())
                            : item.previewItemTitle();
        // The icon by name, from the item icons; a thumbnail may replace it.
        loaded->fallbackIcon = FileItemIcons::fileIcon(loaded->path).pixmap(kInfoIconSize).toImage();
    } else {
        loaded->content = Content::WebPage;
        loaded->address = url.toString();
        loaded->title = item.previewItemTitle();
        // Title for a page: the item's own, then the model's display name, then the address, so it
        // is blank only if all three are.
        if (loaded->title.isEmpty() && fileItem) {
            loaded->title = fileItem->displayName();
        }
        if (loaded->title.isEmpty()) {
            loaded->title = loaded->address;
        }
        if (fileItem) {
            favicon = fileItem->faviconData();
            loaded->fallbackIcon = FileItemIcons::shared().icon(fileItem).toImage();
        }
        if (loaded->fallbackIcon.isNull()) {
            loaded->fallbackIcon = platform::ThemeIcons::icon(QStringLiteral("applications-internet"))
                                       .pixmap(kFaviconSize)
                                       .toImage();
        }
    }
    window_->setWindowTitle(loaded->title);

    // A guarded pointer, since the panel may be deleted while the worker is busy.
    QPointer<Window> window = window_;
    // On the picture readers: a preview stuck on a hung file holds none of the shared workers.
    FileItemIcons::runPictureRead([this, window, loaded, favicon] {
        if (loaded->content == Content::WebPage) {
            if (!favicon.isEmpty()) {
                loaded->image = platform::ImageDecoder::decodeLargestFrame(favicon);
            }
        } else {
            // For a missing file the type stays empty and no content is read, so the info page
            // shows the name and the fallback icon.
            const QFileInfo info(loaded->path);
            loaded->exists = info.exists();
            loaded->isFolder = info.isDir();
            loaded->size = info.size();
            loaded->modified = info.lastModified();
            if (loaded->exists) {
                const QMimeType type = QMimeDatabase().mimeTypeForFile(loaded->path);
                loaded->typeName = type.comment();
                if (!loaded->isFolder) {
                    if (type.name().startsWith(QLatin1String("image/")) ||
                        type.inherits(QStringLiteral("application/pdf"))) {
                        loaded->image = platform::ImageDecoder::decodeFileScaled(loaded->path, kImageBox);
                        // A picture or PDF that cannot be decoded stays Info and still gets a try
                        // at a thumbnail below.
                        if (!loaded->image.isNull()) {
                            loaded->content = Content::Image;
                        }
                    } else if (type.inherits(QStringLiteral("text/plain"))) {
                        QFile file(loaded->path);
                        if (file.open(QIODevice::ReadOnly)) {
                            const QByteArray bytes = file.read(kTextPreviewBytes);
                            // Bytes left after the read mean the text was cut at
                            // kTextPreviewBytes, possibly inside a character.
                            loaded->text = decodeTextStart(bytes, !file.atEnd());
                            loaded->content = Content::Text;
                        }
                    }
                    // Still Info: a type without its own preview, or one whose reading failed. The
                    // thumbnail is requested at 256x256, enough for the 128 icon at ratio 2.
                    if (loaded->content == Content::Info) {
                        loaded->image = FileItemIcons::makeThumbnail(loaded->path,
                                                                     QSize(kInfoIconSize, kInfoIconSize) * 2);
                    }
                }
            }
        }
        // Widgets and generation_ belong to the main thread, so the worker touches neither and
        // sends the filled struct back.
        platform::DispatchQueue::main().async([this, window, loaded] {
            // The window is tested first: the destructor deletes it, so a null pointer stops the
            // test before generation_ is read from a panel that is gone.
            if (window && loaded->generation == generation_) {
                showLoaded(*loaded);
            }
        });
    });
}

// Puts a finished load on its page. Expects that the caller has checked the generation and that
// the window exists. Each case fills its page before switching to it, so old contents do not show.
void PreviewPanelWindow::showLoaded(const Loaded& loaded) {
    content_ = loaded.content;
    // Whatever it shows, the panel stays on screen.
    QTimer::singleShot(0, window_, [this] { keepOnScreen(); });
    const qreal ratio = window_->devicePixelRatioF();
    switch (loaded.content) {
        case Content::Image: {
            QImage image = loaded.image;
            image.setDevicePixelRatio(ratio);
            window_->imageView->setImage(image);
            window_->stack->setCurrentIndex(Window::kImagePage);
            return;
        }
        case Content::Text:
            window_->textView->setPlainText(loaded.text);
            window_->stack->setCurrentIndex(Window::kTextPage);
            return;
        case Content::WebPage: {
            QPixmap icon = QPixmap::fromImage(loaded.image.isNull() ? loaded.fallbackIcon : loaded.image);
            // Scaled in real pixels and then marked with the ratio: at 1.5 the icon gets 96 pixels
            // a side and still takes up 64 logical ones.
            const int side = qRound(kFaviconSize * ratio);
            icon = icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            icon.setDevicePixelRatio(ratio);
            window_->iconLabel->setPixmap(icon);
            window_->nameLabel->setText(loaded.title);
            window_->detailsLabel->setText(loaded.address);
            window_->stack->setCurrentIndex(Window::kInfoPage);
            return;
        }
        default:
            break;
    }
    // File details, reached for Info through the default case. The thumbnail is preferred over the
    // icon chosen by name.
    QPixmap icon = QPixmap::fromImage(loaded.image.isNull() ? loaded.fallbackIcon : loaded.image);
    const int side = qRound(kInfoIconSize * ratio);
    if (!icon.isNull()) {
        icon = icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        icon.setDevicePixelRatio(ratio);
    }
    window_->iconLabel->setPixmap(icon);
    window_->nameLabel->setText(loaded.title);
    QStringList details;
    if (!loaded.typeName.isEmpty()) {
        details << loaded.typeName;
    }
    // A line is added only for what is known. A folder gets no size, and a missing file gets
    // neither size nor type, so the label may end up empty.
    if (loaded.exists && !loaded.isFolder) {
        details << QLocale().formattedDataSize(loaded.size);
    }
    if (loaded.modified.isValid()) {
        details << QLocale().toString(loaded.modified.toLocalTime(), QLocale::LongFormat);
    }
    window_->detailsLabel->setText(details.join(QLatin1Char('\n')));
    window_->stack->setCurrentIndex(Window::kInfoPage);
}

QString PreviewPanelWindow::shownTitle() const {
    return window_ ? window_->windowTitle() : QString();
}

// The text on the current page as the user sees it: the preview itself, or name and details joined
// by a line break. It is empty for pictures, while loading and when nothing is shown, so labels
// left from an earlier item are not reported.
QString PreviewPanelWindow::shownText() const {
    if (!window_) {
        return {};
    }
    switch (content_) {
        case Content::Text:
            return window_->textView->toPlainText();
        case Content::Info:
        case Content::WebPage:
            return window_->nameLabel->text() + QLatin1Char('\n') + window_->detailsLabel->text();
        default:
            return {};
    }
}

}  // namespace quenbrook
