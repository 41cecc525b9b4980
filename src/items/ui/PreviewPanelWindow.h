#pragma once

#include "items/PreviewPanel.h"

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <any>
#include <functional>
#include <memory>

class QWidget;

namespace quenbrook {

class FileItem;

// The preview panel: one small tool window kept above the main window that shows the current item of
// whichever view controls it (an image, the start of a text file, else the item's icon with its name,
// size, date and type; for a web page its title, address and favicon). It reads files off the main
// thread and never goes to the network. It never takes the keyboard: the view that controls it keeps
// it, and Left and Right there step through a selection of several items.
class PreviewPanelWindow : public PreviewPanel {
  public:
    // Text files show their first this many bytes.
    static constexpr qint64 kTextPreviewBytes = 64 * 1024;

    struct Services {
        // The item a preview item's source object stands for, or null. By default an object ID (or an
        // item) is looked up among the shared data model's UI objects.
        std::function<FileItem*(const std::any& sourceObject)> itemForSourceObject;
        // The window the panel stays above; the registered main window, else the active window.
        std::function<QWidget*()> mainWindow;
    };

    // With the program's own services.
    PreviewPanelWindow();
    explicit PreviewPanelWindow(Services services);
    ~PreviewPanelWindow() override;
    PreviewPanelWindow(const PreviewPanelWindow&) = delete;
    PreviewPanelWindow& operator=(const PreviewPanelWindow&) = delete;

    bool isVisible() const override;
    void show() override;
    void close() override;
    void reload() override;
    bool step(int delta) override;
    void setDataSource(PreviewPanelDataSource* dataSource) override;
    PreviewPanelDataSource* dataSource() const override { return dataSource_; }

    // The panel's window (tests send keys to it and take its picture).
    QWidget* window() const;
    // Which of the data source's items it shows (0 the first).
    int shownIndex() const { return index_; }
    // Where a panel of `frame` size (its window manager's frame included) opens beside the previewed
    // row `source`, which lies in `window` (the main window's frame), all on the screen: right of the
    // window where it fits, else left of it, else over it beside the row; level with the row, inside
    // `workArea`.
    static QPoint placementBeside(const QSize& frame, const QRect& source, const QRect& window,
                                  const QRect& workArea);
    // What the panel shows now (tests).
    enum class Content { Nothing, Loading, Image, Text, Info, WebPage };
    Content content() const { return content_; }
    QString shownTitle() const;
    QString shownText() const;

  private:
    class Window;
    struct Loaded;
    friend class Window;

    QWidget* findMainWindow() const;
    PreviewPanelController* findController() const;
    void takeControl(PreviewPanelController* controller);
    void releaseControl();
    void focusMoved();
    bool handleKey(QKeyEvent* event);
    void windowClosed();
    void handFocusBackToMainWindow();
    void show(const QBQLPreviewItem& item);
    void showLoaded(const Loaded& loaded);
    void showNothing();
    void showCurrent();
    // Within the work area of the main window's screen (else the panel's own), at most as large.
    void keepOnScreen();
    // A panel about to open is put beside the first previewed row.
    void placeBesideSource();

    Services services_;
    QPointer<Window> window_;
    PreviewPanelDataSource* dataSource_ = nullptr;
    PreviewPanelController* controller_ = nullptr;
    QPointer<QWidget> controllerWidget_;
    Content content_ = Content::Nothing;
    quint64 generation_ = 0;
    int index_ = 0;
    bool closing_ = false;
};

}  // namespace quenbrook
