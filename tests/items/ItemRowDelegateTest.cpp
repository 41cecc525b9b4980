/*
 * Drives the delegate that draws and edits the rows of the items list, using a QListView in a
 * shown window, simulated keys and mouse, and an in-memory data model. The fixture wires model,
 * settings, wrapper, icons, view and delegate together; tests make items in the model's context,
 * hand them to the list's model and then check layout, signals, files on disk or rendered pixels.
 * Much of the work finishes on the main dispatch queue, so tests wait for a condition or drain the
 * queue before they look. Teardown destroys the window, and the delegate with it, before the
 * objects the delegate points to.
 */
#include "../model/DataModelTestSupport.h"
#include "CaseNames.h"
#include "FakeItemsListSource.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "items/FileItemIcons.h"
#include "items/ItemsListSource.h"
#include "items/ItemsManagerWrapper.h"
#include "items/ItemsTableRoles.h"
#include "items/ui/ItemRowDelegate.h"
#include "model/FileItem.h"
#include "model/QBFilterIconRenderer.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace quenbrook;

namespace {

using FakeSource = test::FakeItemsListSource;

// The rows as the items table's model gives them: the FileItem under FileItemRole.
class RowsModel : public QAbstractListModel {
  public:
    // The list is flat: a valid parent is itself a row and has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(items.size());
    }
    // Roles other than FileItemRole get an empty value, so whatever a row shows has to come from
    // the FileItem itself.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(items.size())) {
            return {};
        }
        if (role == FileItemRole) {
            return QVariant::fromValue<void*>(items[index.row()]);
        }
        return {};
    }
    // A full model reset, not single row changes. Tests also pass an empty list to see how the
    // delegate lets go of its rows.
    void setItems(std::vector<FileItem*> next) {
        beginResetModel();
        items = std::move(next);
        endResetModel();
    }
    // Plain pointers that this model does not own. They must stay valid for as long as the rows
    // are shown.
    std::vector<FileItem*> items;
};

// Records every Escape that reaches the window itself.
class RecordingWindow : public QWidget {
  public:
    int escapes = 0;

  protected:
    // Counts key presses that no child widget consumed, then leaves the event to the default
    // handling.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            ++escapes;
        }
        QWidget::keyPressEvent(event);
    }
};

class ItemRowDelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the model and the wrapper exist, and removed in TearDown so that the next
        // test does not inherit it.
        qputenv("QUENBROOK_REAL_HOME", home.path().toUtf8());
        ZMDataModel::Configuration configuration;
        configuration.dataDirectory = home.filePath(QStringLiteral("data"));
        configuration.inMemory = true;
        model = std::make_unique<ZMDataModel>(configuration);
        ui = model->uiContext();
        ASSERT_NE(ui, nullptr);
        defaults = std::make_unique<platform::UserDefaults>(home.filePath(QStringLiteral("settings.cbor")));

        // The wrapper's surroundings are replaced by fixed answers, so the tests do not depend on
        // the desktop, on other applications or on a person answering a dialog.
        ItemsManagerWrapper::Environment env;
        env.itemsManager = std::make_shared<FakeSource>();
        env.mainWindowIsVisible = [] { return true; };
        env.observe = false;
        env.dataModel = model.get();
        env.defaults = defaults.get();
        env.menuBarOwningApplication = [] { return QString(); };
        env.observeApplicationActivation = [](QObject*, std::function<void()>) {};
        // Keeps the paths passed in for a file move. A list that is still empty after a rename
        // ended means that no file was moved.
        env.skipOnceEventsForPaths = [this](const QStringList& paths) { skipped << paths; };
        env.errorPresenter = std::make_shared<test::ScriptedPresenter>();
        // Drops the delay and posts straight to the main queue, so draining the queue is enough
        // and no test has to wait for a throttle interval.
        env.throttleScheduler = [](double, std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
        wrapper = std::make_unique<ItemsManagerWrapper>(std::move(env));

        FileItemIcons::Services services;
        services.scaleFactor = [] { return 1.0; };
        services.browserIcon = [](const QString&) { return QIcon(); };
        // Background work runs inline, so icon work is finished when the call returns and no other
        // thread touches the items.
        services.runInBackground = [](std::function<void()> work) { work(); };
        services.thumbnail = [](const QString& path, const QSize& pixels) {
            return FileItemIcons::makeThumbnail(path, pixels);
        };
        icons = std::make_unique<FileItemIcons>(services);

        window = std::make_unique<RecordingWindow>();
        auto* layout = new QVBoxLayout(window.get());
        // Without margins the list fills the window, so a test that sizes the window sizes the
        // list.
        layout->setContentsMargins(0, 0, 0, 0);
        list = new QListView(window.get());
        // The view opens no editor by itself; a rename starts only through the delegate's
        // requestRename.
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // A click on a row normally selects it, which lets the button tests show that the delegate
        // consumed the press.
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        // The view takes one size hint for all rows, so a changed font size only shows once the
        // view is made to lay out again.
        list->setUniformItemSizes(true);
        layout->addWidget(list);
        list->setModel(&rows);
        // The list is the delegate's parent and the window is the list's, so resetting the window
        // deletes both.
        delegate = new ItemRowDelegate(wrapper.get(), list);
        delegate->setDataModel(model.get());
        delegate->setUserDefaults(defaults.get());
        delegate->setIcons(icons.get());
        list->setItemDelegate(delegate);
        window->resize(460, 330);
    }
    // Order matters. The window goes first, since its delegate holds raw pointers to the wrapper,
    // model, settings and icons. The queue is drained while wrapper and model are still alive,
    // because queued blocks may use them. The wrapper goes before the model it was given a pointer
    // to.
    void TearDown() override {
        window.reset();
        ASSERT_TRUE(test::drainMainQueue());
        wrapper.reset();
        model.reset();
        qunsetenv("QUENBROOK_REAL_HOME");
        // The override outlives a single test, so it is undone here for the tests that follow.
        QBFilterIconRenderer::setBuiltInAssetDirectoryOverride(QString());
    }

    // The window must be active, not just visible, because a widget in an inactive window does not
    // get the keyboard focus that beginRename waits for.
    void showWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QApplication::processEvents();
    }
    // The file is written and closed before the item is made from its URL. The item is created in
    // the ui context, and a test that wants it gone deletes it through that context.
    FileItem* file(const QString& relative, const QByteArray& bytes = "x") {
        const QString path = home.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }
    FileItem* folder(const QString& relative) {
        const QString path = home.filePath(relative);
        QDir().mkpath(path);
        return FileItem::fileItemWithURL(QUrl::fromLocalFile(path), ui.get());
    }
    // Has no file behind it, so a rename changes the stored title and nothing on disk.
    FileItem* web(const QString& address, const QString& title) {
        return FileItem::fileItemWithURLString(address, title, ui.get());
    }
    QModelIndex row(int r) const { return rows.index(r, 0); }
    // Null while no rename field is open. Asked afresh each time, as the field goes away when the
    // rename ends.
    QLineEdit* editor() const { return delegate->renameEditor(); }
    // Begins a rename and waits until its field holds the focus and its first selection.
    void beginRename(int r) {
        // The field need not be open when requestRename returns, hence the wait. Draining the
        // queue afterwards lets pending work finish before a test types, since the typing relies
        // on the first selection being in place.
        delegate->requestRename(row(r));
        ASSERT_TRUE(test::waitUntil([&] { return editor() && editor()->hasFocus(); }));
        ASSERT_TRUE(test::drainMainQueue());
        QApplication::processEvents();
    }
    // The field closes at once, but the wrapper counts as renaming until a queued clean-up has
    // run. Tests call this before they check what the rename did to the item or the disk.
    void finishRenameCleanUp() {
        ASSERT_TRUE(test::waitUntil([&] { return !wrapper->isRenaming(); }));
    }
    // Moves the pointer onto the row (through a point outside it, so that it really moves) and waits for
    // the hover button's fade to end.
    void hover(int r, std::optional<QPoint> at = std::nullopt) {
        QTest::mouseMove(list->viewport(), QPoint(1, list->viewport()->height() - 2));
        // Aims at the middle of the row by default. The flag button test passes the button's
        // centre, so the pointer already rests where it will click.
        QTest::mouseMove(list->viewport(), at.value_or(list->visualRect(row(r)).center()));
        ASSERT_TRUE(test::waitUntil([&] { return delegate->hoverOpacity(row(r)) >= 1.0; }));
    }

    test::TempHome home;
    std::unique_ptr<ZMDataModel> model;
    std::shared_ptr<platform::ManagedObjectContext> ui;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<ItemsManagerWrapper> wrapper;
    std::unique_ptr<FileItemIcons> icons;
    RowsModel rows;
    std::unique_ptr<RecordingWindow> window;
    // Owned by the window, as is the delegate below; both pointers are stale once TearDown has
    // reset the window.
    QListView* list = nullptr;
    ItemRowDelegate* delegate = nullptr;
    QStringList skipped;
};

// ---- rename ------------------------------------------------------------------------------------------

struct SelectionCase {
    const char* name;
    const char* fileName;
    // What must be selected: the name up to its last dot, so "archive.tar.gz" gives "archive.tar".
    // A name whose only dot comes first, such as ".profile", has no extension and is selected
    // whole.
    const char* selected;
};

class RenameFieldSelection : public ItemRowDelegateTest,
                             public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(RenameFieldSelection, FieldOpensWithTheNameSelectedWithoutItsExtension) {
    const SelectionCase& c = GetParam();
    FileItem* item = file(QString::fromUtf8(c.fileName));
    ASSERT_NE(item, nullptr);
    rows.setItems({item});
    showWindow();
    beginRename(0);
    ASSERT_NE(editor(), nullptr);
    // The field holds the full name; the extension is merely left out of the selection, so typing
    // keeps it.
    EXPECT_EQ(editor()->text(), QString::fromUtf8(c.fileName));
    EXPECT_EQ(editor()->selectedText(), QString::fromUtf8(c.selected));
    EXPECT_TRUE(wrapper->isRenaming());
    EXPECT_TRUE(delegate->isRenamingRow());
}

INSTANTIATE_TEST_SUITE_P(Names, RenameFieldSelection,
                         ::testing::Values(SelectionCase{"dot file whole", ".profile", ".profile"},
                                           SelectionCase{"double extension", "archive.tar.gz", "archive.tar"},
                                           SelectionCase{"dotted name", "report.final.pdf", "report.final"}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// Escape could get past the field in two ways, as a key press or as a window shortcut, so both are
// counted.
TEST_F(ItemRowDelegateTest, EscapeCancelsTheRenameAndNeverReachesTheWindow) {
    FileItem* item = file(QStringLiteral("notes.txt"));
    rows.setItems({item});
    int shortcutFired = 0;
    // Qt offers a key to matching shortcuts before the focused widget gets it as a key press,
    // unless that widget claims it. Without such a claim this shortcut would fire and the rename
    // would stay open.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    showWindow();
    beginRename(0);
    // Leaves an edit in the field, so that cancelling has something to discard.
    QTest::keyClicks(editor(), QStringLiteral("other"));
    QTest::keyClick(editor(), Qt::Key_Escape);
    // Checked without draining the queue: the field has to be gone by the time the key press
    // returns.
    EXPECT_EQ(editor(), nullptr);
    EXPECT_FALSE(delegate->isRenamingRow());
    finishRenameCleanUp();
    EXPECT_EQ(item->filename(), QStringLiteral("notes.txt"));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("notes.txt"))));
    EXPECT_EQ(window->escapes, 0);
    EXPECT_EQ(shortcutFired, 0);
    // With the rename over, Escape reaches the window again.
    QTest::keyClick(list, Qt::Key_Escape);
    // Either the shortcut or the window's own handler takes the key, depending on how Qt routes
    // it, so the sum must be one.
    EXPECT_EQ(window->escapes + shortcutFired, 1);
}

TEST_F(ItemRowDelegateTest, ReturnCommitsTheNewName) {
    FileItem* item = file(QStringLiteral("notes.txt"));
    rows.setItems({item});
    showWindow();
    beginRename(0);
    // The selection covers "notes": typing replaces it and keeps the extension.
    QTest::keyClicks(editor(), QStringLiteral("minutes"));
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(editor(), nullptr);
    finishRenameCleanUp();
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("minutes.txt"))));
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("notes.txt"))));
    // The item may learn its new name later than the disk does, so this waits where the file
    // checks do not.
    EXPECT_TRUE(test::waitUntil([&] { return item->filename() == QLatin1String("minutes.txt"); }));
}

TEST_F(ItemRowDelegateTest, ReturnRetitlesAWebPage) {
    FileItem* item = web(QStringLiteral("https://a.example/"), QStringLiteral("Old title"));
    rows.setItems({item});
    showWindow();
    beginRename(0);
    // A title has no extension to spare, so all of it is selected and typing replaces it whole.
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("Old title"));
    QTest::keyClicks(editor(), QStringLiteral("New title"));
    // The keypad's Enter must commit just as Return does in the test above.
    QTest::keyClick(editor(), Qt::Key_Enter);
    finishRenameCleanUp();
    EXPECT_TRUE(test::waitUntil([&] { return item->urlTitle() == QLatin1String("New title"); }));
}

struct NoRenameCase {
    const char* name;
    bool clear;  // else the text stays as it was
};

class SubmitWithoutRename : public ItemRowDelegateTest, public ::testing::WithParamInterface<NoRenameCase> {};

// Submitting an unchanged or an empty name closes the field like any commit, but must not touch
// the file.
TEST_P(SubmitWithoutRename, ClosesTheFieldAndLeavesTheFileAlone) {
    FileItem* item = file(QStringLiteral("notes.txt"));
    rows.setItems({item});
    showWindow();
    beginRename(0);
    if (GetParam().clear) {
        // Needed because the opening selection covers only "notes": Backspace alone would leave
        // ".txt", which is not empty.
        editor()->selectAll();
        QTest::keyClick(editor(), Qt::Key_Backspace);
        ASSERT_TRUE(editor()->text().isEmpty());
    }
    QTest::keyClick(editor(), Qt::Key_Return);
    EXPECT_EQ(editor(), nullptr);
    finishRenameCleanUp();
    // Looked at after the clean-up, so a move that started late would have been recorded too.
    EXPECT_TRUE(skipped.isEmpty());  // no file was moved
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("notes.txt"))));
    EXPECT_EQ(item->filename(), QStringLiteral("notes.txt"));
}

INSTANTIATE_TEST_SUITE_P(Texts, SubmitWithoutRename,
                         ::testing::Values(NoRenameCase{"unchanged name", false},
                                           NoRenameCase{"empty name", true}),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(ItemRowDelegateTest, SecondRenameRequestWhileEditingIsIgnored) {
    FileItem* first = file(QStringLiteral("a.txt"));
    FileItem* second = file(QStringLiteral("b.txt"));
    rows.setItems({first, second});
    showWindow();
    beginRename(0);
    QLineEdit* field = editor();
    QTest::keyClicks(field, QStringLiteral("typed"));
    // Asks for another row and then for the row being edited. Neither may close, move or reset the
    // open field.
    delegate->requestRename(row(1));
    delegate->requestRename(row(0));
    ASSERT_TRUE(test::drainMainQueue());
    // The same pointer shows that the field was not closed and reopened. The typed text shows that
    // it was not filled again: "typed" replaced the selected "a" and the extension stayed.
    EXPECT_EQ(editor(), field);
    EXPECT_EQ(field->text(), QStringLiteral("typed.txt"));
    // The rename field is a persistent editor of the view, so the view can tell which row has one.
    EXPECT_FALSE(list->isPersistentEditorOpen(row(1)));
    EXPECT_TRUE(list->isPersistentEditorOpen(row(0)));
}

// Qt's stock item delegates commit an edit when the field loses focus. Here a rename goes on until
// it is submitted or cancelled, so moving the focus must neither close the field nor end the
// wrapper's renaming state.
TEST_F(ItemRowDelegateTest, FocusLossKeepsTheFieldOpen) {
    FileItem* item = file(QStringLiteral("notes.txt"));
    rows.setItems({item});
    showWindow();
    beginRename(0);
    list->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(test::drainMainQueue());
    EXPECT_NE(editor(), nullptr);
    EXPECT_TRUE(delegate->isRenamingRow());
    EXPECT_TRUE(wrapper->isRenaming());
}

TEST_F(ItemRowDelegateTest, RenameBegunBeforeTheLastCleanUpRanKeepsTheModelRenaming) {
    FileItem* item = file(QStringLiteral("notes.txt"));
    rows.setItems({item});
    showWindow();
    beginRename(0);
    // Escape and a new rename request in the same turn: the first rename's clean-up, still queued,
    // must not end the second.
    QTest::keyClick(editor(), Qt::Key_Escape);
    delegate->requestRename(row(0));
    // Runs the first rename's clean-up along with whatever the second request queued, so the
    // checks below see the state after both.
    ASSERT_TRUE(test::drainMainQueue());
    QApplication::processEvents();
    EXPECT_TRUE(delegate->isRenamingRow());
    EXPECT_TRUE(wrapper->isRenaming());
    ASSERT_NE(editor(), nullptr);
    // The new field starts from the item's current name and not from anything left by the
    // cancelled one.
    EXPECT_EQ(editor()->text(), QStringLiteral("notes.txt"));
    // Ends the second rename too, which shows that its own clean-up still takes effect.
    QTest::keyClick(editor(), Qt::Key_Escape);
    finishRenameCleanUp();
}

// The view detaches its delegate first thing in its destructor: from then on the delegate calls into
// no part of the view, and a rename that was running no longer holds Escape for itself.
TEST_F(ItemRowDelegateTest, DetachedDelegateLetsGoOfTheViewAndOfEscape) {
    // Two rows, so that one is hovered and the other is being renamed when the view lets go.
    rows.setItems({file(QStringLiteral("a.txt")), file(QStringLiteral("b.txt"))});
    showWindow();
    hover(1);
    beginRename(0);
    delegate->detachView();
    // Sent to the window itself. A rename still holding Escape would swallow it and the count
    // would stay at zero.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->escapes, 1);
    // Viewport events, scrolling and a model reset reach the delegate's parts no more, and nothing
    // repaints through the detached view.
    QTest::mouseMove(list->viewport(), list->visualRect(row(0)).center());
    list->resize(list->width() + 10, list->height() - 10);
    // Resets the model while the delegate still has a rename running, which must not lead it back
    // to rows that no longer exist.
    rows.setItems({});
    ASSERT_TRUE(test::drainMainQueue());
    QApplication::processEvents();
    EXPECT_EQ(delegate->visibleRowCount(), 0);
    EXPECT_EQ(delegate->buttonAt(row(0), QPoint(1, 1)), ItemRowDelegate::Button::None);
    // Cancelling must work without a view: the row stops renaming and the queued clean-up still
    // releases the wrapper.
    delegate->cancelRename();
    EXPECT_FALSE(delegate->isRenamingRow());
    finishRenameCleanUp();
}

// ---- buttons -----------------------------------------------------------------------------------------

QPoint centreOfButton(ItemRowDelegate* delegate, QListView* list, const QModelIndex& index,
                      ItemRowDelegate::Button button) {
    // Passing true lays the row out as if hovered, so the Flag button is found wherever the
    // pointer is. The point is in viewport coordinates, like visualRect.
    const auto layout = delegate->layoutFor(list->visualRect(index), fileItemAt(index), true);
    for (const auto& placed : layout.buttons) {
        if (placed.button == button) {
            return placed.rect.center();
        }
    }
    // Marks the test as failed but does not stop it; the caller goes on with a null point.
    ADD_FAILURE() << "no such button";
    return {};
}

TEST_F(ItemRowDelegateTest, PressOnTheFlagButtonFlagsWithoutSelecting) {
    FileItem* item = file(QStringLiteral("a.txt"));
    rows.setItems({item, file(QStringLiteral("b.txt"))});
    showWindow();
    // Worked out before the pointer arrives, because the next check needs the spot where the
    // button will be while it is still hidden.
    const QPoint button = centreOfButton(delegate, list, row(0), ItemRowDelegate::Button::Flag);
    // The button shows under the pointer only.
    EXPECT_EQ(delegate->buttonAt(row(0), button), ItemRowDelegate::Button::None);
    hover(0, button);
    EXPECT_EQ(delegate->buttonAt(row(0), button), ItemRowDelegate::Button::Flag);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button);
    // The flag may be set after the click returns, so wait for it; the selection is checked only
    // after that.
    ASSERT_TRUE(test::waitUntil([&] { return item->flaggedValue(); }));
    EXPECT_FALSE(list->selectionModel()->hasSelection());
    // A flagged item shows "flag.fill" always; pressing it unflags, still without selecting.
    QTest::mouseMove(list->viewport(), list->visualRect(row(1)).center());
    const QPoint fill = centreOfButton(delegate, list, row(0), ItemRowDelegate::Button::Unflag);
    EXPECT_EQ(delegate->buttonAt(row(0), fill), ItemRowDelegate::Button::Unflag);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, fill);
    ASSERT_TRUE(test::waitUntil([&] { return !item->flaggedValue(); }));
    EXPECT_FALSE(list->selectionModel()->hasSelection());
    // A press beside the buttons still selects the row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row(1)).center());
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, {}));
}

TEST_F(ItemRowDelegateTest, FlaggedRowHasNoHoverButtonAndRenamingRowHidesIt) {
    FileItem* flagged = file(QStringLiteral("a.txt"));
    flagged->setFlaggedValue(true);
    FileItem* plain = file(QStringLiteral("b.txt"));
    rows.setItems({flagged, plain});
    showWindow();
    // Lists a row's buttons in layout order. The hover state is passed in, so the pointer need not
    // move.
    auto buttonsOf = [&](int r, bool hovered) {
        std::vector<ItemRowDelegate::Button> out;
        for (const auto& placed :
             delegate->layoutFor(list->visualRect(row(r)), fileItemAt(row(r)), hovered).buttons) {
            out.push_back(placed.button);
        }
        return out;
    };
    using B = ItemRowDelegate::Button;
    // Even when hovered, a flagged row offers Unflag alone and not a Flag button beside it.
    EXPECT_EQ(buttonsOf(0, true), std::vector<B>{B::Unflag});
    EXPECT_EQ(buttonsOf(1, false), std::vector<B>{});
    EXPECT_EQ(buttonsOf(1, true), std::vector<B>{B::Flag});
    plain->setHasHookItems(true);
    // Order counts in this comparison: the link button is placed before the flag button.
    EXPECT_EQ(buttonsOf(1, true), (std::vector<B>{B::Link, B::Flag}));

    // Hover first, so that the opacity is known to have reached 1.0 and the zero below can only
    // come from the rename.
    hover(1);
    beginRename(1);
    EXPECT_EQ(delegate->hoverOpacity(row(1)), 0.0);
}

TEST_F(ItemRowDelegateTest, LinkButtonAsksForTheLinks) {
    FileItem* item = file(QStringLiteral("a.txt"));
    item->setHasHookItems(true);
    rows.setItems({item});
    showWindow();
    std::vector<FileItem*> pressed;
    QObject::connect(delegate, &ItemRowDelegate::linkButtonPressed,
                     [&](FileItem* i) { pressed.push_back(i); });
    const QPoint link = centreOfButton(delegate, list, row(0), ItemRowDelegate::Button::Link);
    // Clicked without hovering first, since an item with links shows this button whether or not
    // the pointer is on the row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, link);
    // One press gives exactly one signal, carrying the row's item.
    EXPECT_EQ(pressed, std::vector<FileItem*>{item});
    EXPECT_FALSE(list->selectionModel()->hasSelection());
}

TEST_F(ItemRowDelegateTest, DeletedItemShowsNoNameNoLocationAndNoIndicators) {
    FileItem* item = file(QStringLiteral("a.txt"));
    item->setFlaggedValue(true);
    // Saved first, so the item is already stored by the time it is deleted.
    model->saveContextToPersistentStore(ui, {});
    ui->deleteObject(item);
    ASSERT_TRUE(isItemGone(item));
    // The pointer is used after the deletion on purpose, as a row can still be laid out before the
    // model drops it. The item was flagged and the row is passed as hovered, so a button would
    // appear if the deletion went unnoticed.
    const auto layout = delegate->layoutFor(QRect(0, 0, 400, 44), item, true);
    EXPECT_TRUE(layout.buttons.empty());
    EXPECT_TRUE(layout.line.text.isEmpty());
}

struct ToolTipCase {
    const char* name;
    bool flagged;
    bool linked;
    const char* devonthinkSource;    // null: a plain file
    ItemRowDelegate::Button button;  // None: the location line
    const char* toolTip;
};

class RowToolTips : public ItemRowDelegateTest, public ::testing::WithParamInterface<ToolTipCase> {};

TEST_P(RowToolTips, NameWhatIsUnderThePointer) {
    const ToolTipCase& c = GetParam();
    FileItem* item = file(QStringLiteral("db/x.pdf"));
    item->setFlaggedValue(c.flagged);
    item->setHasHookItems(c.linked);
    if (c.devonthinkSource) {
        item->setSourceApplicationName(QString::fromUtf8(c.devonthinkSource));
        item->setSourceDisplayPath(QStringLiteral("Research/Inbox"));
    }
    rows.setItems({item});
    showWindow();
    QPoint at;
    if (c.button == ItemRowDelegate::Button::None) {
        // Three pixels inside the text's corner, so the point hits the text even when the location
        // is short.
        at = delegate->layoutFor(list->visualRect(row(0)), item, false).locationText.topLeft() + QPoint(3, 3);
    } else {
        // Only the Flag button depends on the pointer; Unflag and Link are there without it.
        if (c.button == ItemRowDelegate::Button::Flag) {
            hover(0);
        }
        at = centreOfButton(delegate, list, row(0), c.button);
    }
    // Sent straight to the viewport, so the test need not wait for Qt's tooltip delay.
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QString::fromUtf8(c.toolTip));
    QToolTip::hideText();
}

INSTANTIATE_TEST_SUITE_P(
    Parts, RowToolTips,
    ::testing::Values(
        ToolTipCase{"hover flag button", false, false, nullptr, ItemRowDelegate::Button::Flag, "Flag"},
        ToolTipCase{"flag fill", true, false, nullptr, ItemRowDelegate::Button::Unflag, "Unflag"},
        ToolTipCase{"link", false, true, nullptr, ItemRowDelegate::Button::Link, "Show Hookmark Links"},
        ToolTipCase{"DEVONthink location", false, false, "DEVONthink 3", ItemRowDelegate::Button::None,
                    "DEVONthink 3"},
        ToolTipCase{"plain location has none", false, false, nullptr, ItemRowDelegate::Button::None, ""}),
    [](const auto& info) { return test::caseName(info.param.name); });

// ---- location line -----------------------------------------------------------------------------------

TEST_F(ItemRowDelegateTest, DropboxFileShowsTheDropboxImageAndAShortLocation) {
    // The folder lies inside the temporary home, and the location leaves out both the home path
    // and the file name: "Dropbox/Work".
    FileItem* item = file(QStringLiteral("Dropbox/Work/plan.txt"));
    const QRect rect(0, 0, 400, 44);
    auto layout = delegate->layoutFor(rect, item, false);
    EXPECT_EQ(layout.line.text, QStringLiteral("Dropbox/Work"));
    EXPECT_EQ(layout.line.badge, ItemLocationLine::Badge::Dropbox);
    EXPECT_FALSE(layout.badge.isEmpty());

    // Without the image among our artwork: no badge, the short location all the same.
    QTemporaryDir emptyArtwork;
    // An empty folder makes the image lookup fail without touching the real artwork.
    QBFilterIconRenderer::setBuiltInAssetDirectoryOverride(emptyArtwork.path());
    layout = delegate->layoutFor(rect, item, false);
    EXPECT_TRUE(layout.badge.isEmpty());
    EXPECT_EQ(layout.line.text, QStringLiteral("Dropbox/Work"));
    // With no badge to make room for, the text starts at the left edge of the location area.
    EXPECT_EQ(layout.locationText.left(), layout.location.left());
}

TEST_F(ItemRowDelegateTest, LocationLineOfEachKind) {
    FileItem* page = web(QStringLiteral("https://a.example/page"), QStringLiteral("Page"));
    // The spaces and the line break around the address must not reach the row.
    page->setSourceURL(QStringLiteral("  https://a.example/page\n"));
    auto line = ItemLocationLine::forItem(page);
    EXPECT_EQ(line.text, QStringLiteral("https://a.example/page"));
    EXPECT_EQ(line.badge, ItemLocationLine::Badge::Web);
    EXPECT_TRUE(line.toolTip.isEmpty());

    // The path on disk is internal to the source application, so the row shows the display path in
    // its place and names the application in the tooltip.
    FileItem* fromDEVONthink = file(QStringLiteral("db/Files.noindex/x.pdf"));
    fromDEVONthink->setSourceApplicationName(QStringLiteral("DEVONthink 3"));
    fromDEVONthink->setSourceDisplayPath(QStringLiteral("Research/Inbox"));
    line = ItemLocationLine::forItem(fromDEVONthink);
    EXPECT_EQ(line.text, QStringLiteral("Research/Inbox"));
    EXPECT_EQ(line.badge, ItemLocationLine::Badge::DEVONthink);
    EXPECT_EQ(line.toolTip, QStringLiteral("DEVONthink 3"));

    FileItem* plain = file(QStringLiteral("Documents/a.txt"));
    line = ItemLocationLine::forItem(plain);
    // A plain file shows the full path of its folder, without the file name.
    EXPECT_EQ(line.text, home.filePath(QStringLiteral("Documents")));
    EXPECT_EQ(line.badge, ItemLocationLine::Badge::None);
}

// ---- fonts -------------------------------------------------------------------------------------------

struct FontCase {
    const char* name;
    int fontSize;
    int folderFontSize;
    double nameDelta;
    double locationDelta;  // from the small font, itself 2 points below the system font
};

class RowFonts : public ItemRowDelegateTest, public ::testing::WithParamInterface<FontCase> {};

// With a 10 point system font the "both" case gives a name of 10 + 2 = 12 points and a location of
// 10 - 2 + 4 = 12. Of those 4 points, 3 come from FolderFontSize and 1 from FontSize 2.
TEST_P(RowFonts, SizeSettingsAddToTheSystemSizes) {
    const FontCase& c = GetParam();
    // Zero means that the setting is left unset, not that a zero is stored.
    if (c.fontSize) {
        defaults->setValue(QStringLiteral("FontSize"), c.fontSize);
    }
    if (c.folderFontSize) {
        defaults->setValue(QStringLiteral("FolderFontSize"), c.folderFontSize);
    }
    // Measured against the application's font, so the expected sizes hold on machines with
    // different default fonts.
    const double system = QApplication::font().pointSizeF();
    EXPECT_DOUBLE_EQ(delegate->nameFont().pointSizeF(), system + c.nameDelta);
    EXPECT_DOUBLE_EQ(delegate->locationFont().pointSizeF(), system - 2 + c.locationDelta);
}

INSTANTIATE_TEST_SUITE_P(Settings, RowFonts,
                         ::testing::Values(FontCase{"regular", 0, 0, 0, 0},
                                           FontCase{"font size 2", 2, 0, 2, 1},
                                           FontCase{"folder font size 3", 0, 3, 0, 3},
                                           FontCase{"both", 2, 3, 2, 4}),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(ItemRowDelegateTest, RowsFollowTheSizeSettingsAsTheyChange) {
    rows.setItems({web(QStringLiteral("https://a.example/"), QStringLiteral("A"))});
    showWindow();
    const int before = list->visualRect(row(0)).height();
    defaults->setValue(QStringLiteral("FontSize"), 3);
    // Much larger than the name's increase, so a row height worked out from the name alone would
    // be too small for the location line.
    defaults->setValue(QStringLiteral("FolderFontSize"), 12);
    // The change reaches the view some time after the setting is written, so wait for the row to
    // grow.
    ASSERT_TRUE(test::waitUntil([&] { return list->visualRect(row(0)).height() > before; }));
    const auto layout = delegate->layoutFor(list->visualRect(row(0)), fileItemAt(row(0)), false);
    // Growing is not enough: the location line must fit inside the new row.
    EXPECT_TRUE(list->visualRect(row(0)).contains(layout.location));
}

// ---- rows in view ------------------------------------------------------------------------------------

TEST_F(ItemRowDelegateTest, RowsAppearWhenPaintedAndGoAwayWhenScrolledOutOrReset) {
    std::vector<FileItem*> items;
    // More rows than the window can show at once, so that some have not appeared yet and scrolling
    // to the end pushes the first ones out.
    for (int i = 0; i < 40; ++i) {
        items.push_back(web(QStringLiteral("https://a.example/%1").arg(i), QStringLiteral("Page %1").arg(i)));
    }
    rows.setItems(items);
    std::vector<FileItem*> appeared;
    std::vector<FileItem*> wentAway;
    QObject::connect(delegate, &ItemRowDelegate::rowAppeared, [&](FileItem* i) { appeared.push_back(i); });
    QObject::connect(delegate, &ItemRowDelegate::rowWentAway, [&](FileItem* i) { wentAway.push_back(i); });
    showWindow();
    ASSERT_TRUE(test::waitUntil([&] { return !appeared.empty(); }));
    const size_t firstScreen = appeared.size();
    EXPECT_LT(firstScreen, 40u);
    EXPECT_EQ(appeared.front(), items[0]);
    // Painted again: no second appearance.
    list->viewport()->repaint();
    // repaint() paints before it returns, so a second signal for a row would already be counted
    // here.
    EXPECT_EQ(appeared.size(), firstScreen);

    list->scrollToBottom();
    ASSERT_TRUE(test::waitUntil([&] { return !wentAway.empty(); }));
    EXPECT_NE(std::find(wentAway.begin(), wentAway.end(), items[0]), wentAway.end());
    EXPECT_EQ(std::find(wentAway.begin(), wentAway.end(), items[39]), wentAway.end());
    // Waited for separately, because the last row appears only when it is painted, which may come
    // after the first rows have gone.
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::find(appeared.begin(), appeared.end(), items[39]) != appeared.end(); }));

    const int visible = delegate->visibleRowCount();
    ASSERT_GT(visible, 0);
    const size_t before = wentAway.size();
    // The reset must report the rows in view before it returns, hence no wait. The exact count
    // shows that each of them is reported once and that rows already gone are not reported again.
    rows.setItems({});
    EXPECT_EQ(wentAway.size(), before + size_t(visible));
    EXPECT_EQ(delegate->visibleRowCount(), 0);
}

// ---- what a person reads -----------------------------------------------------------------------------

// Every kind of row, extended, extended at a larger font and compact: the text beside each row's icon
// (its name, and in extended rows its place) stands out from the row's background (at least 3:1),
// the hovered row's and the selected one's included.
TEST_F(ItemRowDelegateTest, EveryRowsTextStandsOutInEachMode) {
    FileItem* document = file(QStringLiteral("Documents/Quarterly report.pdf"));
    FileItem* directory = folder(QStringLiteral("Projects/Garden"));
    FileItem* page =
        web(QStringLiteral("https://news.example/story"), QStringLiteral("A story worth reading"));
    page->setSourceApplicationName(QStringLiteral("Firefox"));
    FileItem* dropbox = file(QStringLiteral("Dropbox/Work/plan.txt"));
    FileItem* flagged = file(QStringLiteral("Documents/flagged notes.md"));
    flagged->setFlaggedValue(true);
    flagged->setHasHookItems(true);
    FileItem* hovered = file(QStringLiteral("Music/song.ogg"));
    FileItem* renaming = file(QStringLiteral("Documents/archive.tar.gz"));
    FileItem* devonthink = file(QStringLiteral("Databases/Research.dtBase2/Files.noindex/pdf/paper.pdf"));
    devonthink->setSourceApplicationName(QStringLiteral("DEVONthink 3"));
    devonthink->setSourceDisplayPath(QStringLiteral("Research/Inbox"));
    FileItem* drive = file(QStringLiteral("Google Drive/Shared/budget.ods"));
    // The order matters: measure() hovers row 5 and skips row 6, so the hovered and the renaming
    // item must keep these places.
    rows.setItems({document, directory, page, dropbox, flagged, hovered, renaming, devonthink, drive});
    // Nine rows at 46 pixels plus 8 to spare make 422, enough to keep every row in view for the
    // grab.
    window->resize(460, 9 * 46 + 8);
    showWindow();

    // Takes one picture of the window and checks the rows in it. The mode only labels a failure.
    auto measure = [&](const char* mode) {
        // Done again for each mode, since a new row height moves row 5 away from the resting
        // pointer.
        hover(5);
        ASSERT_TRUE(test::drainMainQueue());
        QApplication::processEvents();
        const QImage shot = window->grab().toImage();
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (row == 6) {
                continue;  // its name is in the rename field
            }
            // The loop variable hides the fixture's row(), hence this->. The view gives viewport
            // coordinates while the picture is of the whole window, so the rectangle is shifted.
            const QRect whole = list->visualRect(this->row(row))
                                    .translated(list->viewport()->mapTo(window.get(), QPoint(0, 0)));
            // Past the icon, short of the badges and buttons at the right end: text only.
            const QRect text = whole.adjusted(44, 2, -whole.width() / 3, -2);
            // The commonest colour in the text area is taken as the background, so a hovered row
            // is judged against its own shade and not the list's.
            const QColor background = test::commonColour(shot, text);
            EXPECT_GE(test::glyphContrast(shot, text, background), 3.0)
                << mode << ", row " << row << " on " << background.name().toStdString();
        }
    };
    beginRename(6);
    measure("extended");

    // Ended and cleaned up before the next mode, because a rename request made during a running
    // rename is ignored.
    delegate->cancelRename();
    finishRenameCleanUp();
    defaults->setValue(QStringLiteral("FontSize"), 2);
    ASSERT_TRUE(test::drainMainQueue());
    beginRename(6);
    measure("extended, larger font");
    delegate->cancelRename();
    finishRenameCleanUp();

    // Back to the default size, so that compact mode is not measured with the larger font.
    defaults->removeValue(QStringLiteral("FontSize"));
    delegate->setExtendedMode(false);
    // Compact rows are shorter: nine at 26 pixels plus 8 make 242.
    window->resize(460, 9 * 26 + 8);
    QApplication::processEvents();
    beginRename(6);
    // The rename on row 6 is left open here, and TearDown destroys the window along with its
    // field.
    measure("compact");
}

}  // namespace
