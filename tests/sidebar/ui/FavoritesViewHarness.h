/*
 * Puts a favorites panel into a small window and drives it with synthetic Qt events, so that tests
 * see its reactions without opening, moving or dragging anything for real. SetUp gives the panel
 * services that append to the vectors at the end of the fixture; the helpers turn row numbers into
 * viewport points and send events there. Keys go to the panel and reach the recording root when
 * the panel ignores them, while mouse and drag events go to the list's viewport. The panel uses
 * objects of the base fixture, so the window is destroyed before those.
 */
#pragma once

#include "../FavoritesTestSupport.h"
#include "ModelCheck.h"
#include "items/FileIconView.h"
#include "items/MainWindowFocusRouter.h"
#include "kit/SettingKeys.h"
#include "sidebar/FavoritesListModel.h"
#include "sidebar/ui/FavoritesView.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace quenbrook::test {

// The window's root as the panel's keys reach it: records every key the panel leaves alone.
class KeyRecordingRoot : public QWidget {
  public:
    std::vector<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        keys.push_back(event->key());
        // The base class would ignore the key; accepting it marks it as taken by the window.
        event->accept();
    }
};

// The favorites panel in a window of its own (86 points wide, as in the main window), with its
// services recorded instead of acting.
class FavoritesViewHarness : public FavoritesFixture {
  protected:
    void SetUp() override {
        // Runs first because favorites and itemsManager, handed to the panel below, come from it.
        FavoritesFixture::SetUp();
        // File icons only: a thumbnail made in the background would come back after the test's store
        // is gone (the shared icon cache outlives the test's items).
        platform::UserDefaults::standard().setValue(QString(kShowPreviewsKey.name), false);
        FavoritesView::Services services;
        services.openItem = [this](FileItem* item, bool directly) { opened.push_back({item, directly}); };
        services.revealItem = [this](FileItem* item) { revealed.push_back(item); };
        services.beep = [this] { ++beeps; };
        services.menuForItem = [this](FileItem* item, QWidget* parent) {
            menuItems.push_back(item);
            auto* menu = new QMenu(parent);
            menu->addAction(item->displayName());
            return menu;
        };
        services.startDrag = [this](QMimeData* data, const QPixmap& image) {
            dragURLs.push_back(data->urls());
            dragImages.push_back(image);
            // Read during the call, because the panel clears the dragged favorite when the drag
            // ends and a later look would find null.
            draggedDuringDrag.push_back(favorites->draggedFavorite());
            // No QDrag is made to take over the data, so the callback frees it once the URLs are
            // copied out.
            delete data;
        };
        services.dropServices.transferItems = [this](const QList<QUrl>& sources, const QUrl& folder,
                                                     bool copy) {
            transfers.push_back({sources, folder, copy});
        };
        root = std::make_unique<KeyRecordingRoot>();
        auto* layout = new QVBoxLayout(root.get());
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new FavoritesView(favorites.get(), itemsManager.get(), &router, services, root.get());
        // Both calls are needed: setFocus moves Qt's keyboard focus, while setFocused switches the
        // panel's own state, which lends the key actions to the router.
        panel->setFocusRequestHandler([this] {
            panel->setFocus(Qt::MouseFocusReason);
            panel->setFocused(true);
        });
        layout->addWidget(panel);
        modelCheck = std::make_unique<ModelCheck>(list()->model());
        root->resize(86, 420);
        root->show();
    }
    void TearDown() override {
        // The check refers to the list's model and the panel to the base fixture's objects, so the
        // order is check, window, base.
        modelCheck.reset();
        root.reset();
        FavoritesFixture::TearDown();
        platform::UserDefaults::standard().removeValue(QString(kShowPreviewsKey.name));
    }

    std::vector<FileItem*> makeFavorites(const QStringList& names) {
        std::vector<FileItem*> items;
        for (const QString& name : names) {
            items.push_back(page(name));
            makeFavorite(items.back());
        }
        QApplication::processEvents();
        return items;
    }
    // A folder favorite, then a web favorite.
    std::pair<FileItem*, FileItem*> makeFolderAndWebFavorites(const QString& folderName,
                                                              const QString& webName) {
        FileItem* folder = file(makeFolder(folderName));
        makeFavorite(folder);
        FileItem* web = page(webName);
        makeFavorite(web);
        QApplication::processEvents();
        return {folder, web};
    }
    QListView* list() const { return panel->listView(); }
    QRect rowRect(int row) const {
        // Qt lays out item views lazily; without this, visualRect could answer for the rows as
        // they were before the last change. The result is in viewport coordinates.
        list()->doItemsLayout();
        return list()->visualRect(list()->model()->index(row, 0));
    }
    QPoint contentPoint(int row) const { return FavoriteRowDelegate::contentRect(rowRect(row)).center(); }
    QPoint stripPoint(int row) const { return FavoriteRowDelegate::stripRect(rowRect(row)).center(); }

    void key(int key, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), autoRepeat);
        // An ignored key event is passed on to the parent widget, which is how it reaches the
        // root.
        QApplication::sendEvent(panel, &event);
    }
    // One press and release at the point, `at` milliseconds into the test's own clock.
    void click(const QPoint& pos, ulong at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // No double click event is sent, so a double click has to be made of two such clicks close
        // in time.
        mouse(QEvent::MouseButtonPress, pos, at, button, modifiers);
        mouse(QEvent::MouseButtonRelease, pos, at + 10, button, modifiers);
    }
    void mouse(QEvent::Type type, const QPoint& pos, ulong at, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Qt reports the buttons as they are after the event: down for a press or a move, none for
        // a release.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(pos), list()->viewport()->mapToGlobal(QPointF(pos)), button, buttons,
                          modifiers);
        // Set by hand so that clicks at 1000 and 1100 are 100 ms apart however slowly the test
        // runs.
        event.setTimestamp(at);
        QApplication::sendEvent(list()->viewport(), &event);
    }
    // A drag over the list at the point, as from another program (no source of ours), whose proposal
    // is Qt's default, a copy; answers whether it was accepted and with which action.
    Qt::DropAction dragOver(const QPoint& pos, const QMimeData* data,
                            Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction,
                            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QDragEnterEvent event(pos, possible, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(list()->viewport(), &event);
        // A refusal becomes IgnoreAction, so one comparison covers both the acceptance and the
        // action.
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    bool drop(const QPoint& pos, const QMimeData* data,
              Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Send dragOver first where the hover matters; this delivers the drop alone.
        QDropEvent event(QPointF(pos), possible, data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(list()->viewport(), &event);
        return event.isAccepted();
    }
    void dragLeave() {
        QDragLeaveEvent event;
        QApplication::sendEvent(list()->viewport(), &event);
    }

    struct Open {
        FileItem* item;
        bool directly;
        bool operator==(const Open&) const = default;
    };
    struct Transfer {
        QList<QUrl> sources;
        QUrl folder;
        bool copy;
    };
    MainWindowFocusRouter router;
    std::unique_ptr<KeyRecordingRoot> root;
    std::unique_ptr<ModelCheck> modelCheck;
    // Owned by root, so it dangles once TearDown has reset root.
    FavoritesView* panel = nullptr;
    std::vector<Open> opened;
    std::vector<FileItem*> revealed;
    std::vector<FileItem*> menuItems;
    std::vector<QList<QUrl>> dragURLs;
    std::vector<QPixmap> dragImages;
    std::vector<FileItem*> draggedDuringDrag;
    std::vector<Transfer> transfers;
    int beeps = 0;
};

}  // namespace quenbrook::test
