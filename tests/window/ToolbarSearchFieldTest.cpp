/*
 * Sends key events to the toolbar's search field and checks who acts on them: the field, the
 * table, another window or the application. The keyboard tests share the fixture's view and first
 * set the focus with focusPanel, then type, then press the key under test. Effects are read back
 * from the view's text, the wrapper's filter, the table's recorded focus requests and the recorded
 * application hides. Two tests build a field of their own over a local string and a router, and
 * the width table calls a static function without a widget.
 */
#include "CaseNames.h"
#include "MainWindowViewFixture.h"
#include "kit/SettingKeys.h"

#include <QLineEdit>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

using SearchFieldTest = MainWindowViewTest;

TEST_F(SearchFieldTest, EscapeClearsTheTextAndKeepsTheWindowThenHidesWindowAndProgram) {
    focusPanel(std::nullopt);
    QTest::keyClicks(view->searchField(), QStringLiteral("tax"));
    // Checks that the typed text got as far as the view; otherwise the empty strings expected
    // after Escape would prove nothing.
    ASSERT_EQ(view->searchText(), QStringLiteral("tax"));

    press(Qt::Key_Escape);
    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_EQ(wrapper->textFilter(), QString());
    EXPECT_TRUE(services->applicationHides.empty());
    EXPECT_TRUE(view->searchField()->hasFocus());

    // The field is empty by now, so the same key hides the application instead of clearing. The
    // whole vector is compared, so exactly one hide, with the value true, must have been recorded.
    press(Qt::Key_Escape);
    EXPECT_EQ(services->applicationHides, std::vector<bool>{true});
    EXPECT_FALSE(reachedHost(Qt::Key_Escape));
}

TEST_F(SearchFieldTest, EscapeInAnEmptyFieldHidesWithoutFadeWhenFadeOutIsOff) {
    // Must be set before the key is pressed. The recorded hide then carries false, where the test
    // above, which leaves the setting alone, gets true.
    platform::UserDefaults::standard().setValue(QString(kFadeOutKey.name), false);
    focusPanel(std::nullopt);
    press(Qt::Key_Escape);
    EXPECT_EQ(services->applicationHides, std::vector<bool>{false});
}

TEST_F(SearchFieldTest, EscapeWhileTheTableHasTheFocusIsNotTheFields) {
    // The text has to be non-empty: if the field took the Escape meant for the table, the text
    // would be cleared and the first check below would fail.
    view->setSearchText(QStringLiteral("tax"));
    focusPanel(FocusedPanel::main);

    press(Qt::Key_Escape);

    EXPECT_EQ(view->searchField()->text(), QStringLiteral("tax"));
    EXPECT_EQ(services->applicationHides.size(), 1u) << "the window's own Escape hid it";
}

TEST_F(SearchFieldTest, EscapeInAnotherWindowIsNotTheFields) {
    focusPanel(std::nullopt);
    view->setSearchText(QStringLiteral("tax"));
    QLineEdit* edit = showOtherWindow();

    // The key goes straight to the other window's line edit, so neither of the two Escape effects,
    // clearing and hiding, may happen here.
    QTest::keyClick(edit, Qt::Key_Escape);

    EXPECT_EQ(view->searchField()->text(), QStringLiteral("tax"));
    EXPECT_TRUE(services->applicationHides.empty());
}

// On X11 the keys can reach the window before the program hears that the window is the active one:
// the field, holding its window's focus, still takes Escape as its own.
TEST_F(SearchFieldTest, EscapeClearsTheTextBeforeTheProgramKnowsItsWindowIsActive) {
    focusPanel(std::nullopt);
    QTest::keyClicks(view->searchField(), QStringLiteral("tax"));
    ASSERT_EQ(view->searchText(), QStringLiteral("tax"));
    showOtherWindow();
    // QWidget::hasFocus looks at the application's focus widget, so it is false while another
    // window is active. A decision based on it alone would miss the key sent to the field below.
    ASSERT_FALSE(view->searchField()->hasFocus());

    QTest::keyClick(view->searchField(), Qt::Key_Escape);

    EXPECT_EQ(view->searchField()->text(), QString());
    EXPECT_EQ(view->searchText(), QString());
    EXPECT_TRUE(services->applicationHides.empty());
}

// A selected row of -1 means that no row is selected when the arrow arrives. The expected flag is
// what the table is asked for: true for its last row, false for its first.
struct ArrowCase {
    const char* name;
    Qt::Key key;
    int selectedBefore;
    bool expectedSelectLast;
    int selectedAfter;
};

class SearchFieldArrows : public MainWindowViewTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(SearchFieldArrows, HandTheFocusToTheTableWithItsFallbackRow) {
    const ArrowCase& c = GetParam();
    // Set before the arrow is pressed, because the fallback row applies only when the table has no
    // selection at that moment.
    table->selectedRow = c.selectedBefore;
    focusPanel(std::nullopt);
    QTest::keyClicks(view->searchField(), QStringLiteral("ab"));

    press(c.key);

    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == table; }));
    // Fatal on purpose: front() on an empty vector is undefined behaviour. The count also shows
    // that one key press makes one request.
    ASSERT_EQ(table->focusRequests.size(), 1u);
    EXPECT_EQ(table->focusRequests.front(), c.expectedSelectLast);
    EXPECT_EQ(table->selectedRow, c.selectedAfter);
    EXPECT_EQ(view->focusedPanel(), FocusedPanel::main);
    EXPECT_EQ(view->searchText(), QStringLiteral("ab"));
}

// From no selection (-1), Down asks with false and ends on row 0, while Up asks with true and ends
// on row 4. From row 2 the same requests are made, but the row stays 2.
INSTANTIATE_TEST_SUITE_P(ToolbarSearchField, SearchFieldArrows,
                         ::testing::Values(ArrowCase{"down selects the first row", Qt::Key_Down, -1, false,
                                                     0},
                                           ArrowCase{"up selects the last row", Qt::Key_Up, -1, true, 4},
                                           ArrowCase{"down keeps a selection", Qt::Key_Down, 2, false, 2},
                                           ArrowCase{"up keeps a selection", Qt::Key_Up, 2, true, 2}),
                         CaseNameOf{});

TEST_F(SearchFieldTest, ArrowsNeverMoveTheCaretAlsoWithoutATable) {
    // Leaves nothing to hand the focus to. The fixture's pointer is cleared with it so that it
    // doesn't dangle.
    delete table;
    table = nullptr;
    focusPanel(std::nullopt);
    QTest::keyClicks(view->searchField(), QStringLiteral("abc"));
    // Position 1 of three characters is neither the start nor the end, so a jump to either would
    // show.
    view->searchField()->setCursorPosition(1);

    press(Qt::Key_Up);
    press(Qt::Key_Down);

    EXPECT_EQ(view->searchField()->cursorPosition(), 1);
    EXPECT_TRUE(view->searchField()->hasFocus());
    EXPECT_FALSE(reachedHost(Qt::Key_Up));
    EXPECT_FALSE(reachedHost(Qt::Key_Down));
}

TEST_F(SearchFieldTest, LeftAndRightMoveTheCaretAndNotThePanels) {
    focusPanel(std::nullopt);
    QTest::keyClicks(view->searchField(), QStringLiteral("abc"));

    // The caret starts behind the typed text, at 3, and goes 3, 2, 1 and back to 2.
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    press(Qt::Key_Right);

    EXPECT_EQ(view->searchField()->cursorPosition(), 2);
    EXPECT_TRUE(view->searchField()->hasFocus());
    EXPECT_FALSE(view->focusedPanel().has_value());
}

TEST_F(SearchFieldTest, RegistersInTheRouterWhichForgetsItWhenItGoes) {
    MainWindowFocusRouter router;
    QString text;
    // Both lambdas capture the local string by reference and the field gets the router's address,
    // so both are declared before the field and outlive it.
    auto field = std::make_unique<ToolbarSearchField>(
        ToolbarSearchField::TextBinding{[&] { return text; }, [&](const QString& value) { text = value; }},
        &router);
    EXPECT_EQ(router.searchField.data(), field.get());
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Filter by name..."));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Filter by name"));

    field.reset();
    EXPECT_EQ(router.searchField.data(), nullptr);
}

TEST_F(SearchFieldTest, TheBoundTextReachesTheFieldOnlyWhenItDiffers) {
    MainWindowFocusRouter router;
    QString text = QStringLiteral("start");
    int writes = 0;
    ToolbarSearchField field(ToolbarSearchField::TextBinding{[&] { return text; },
                                                             [&](const QString& value) {
                                                                 text = value;
                                                                 ++writes;
                                                             }},
                             &router);
    // The constructor takes its first text from the getter without calling the setter.
    EXPECT_EQ(field.text(), QStringLiteral("start"));
    EXPECT_EQ(writes, 0);

    text = QStringLiteral("elsewhere");
    field.setCursorPosition(3);
    field.syncFromBinding();
    EXPECT_EQ(field.text(), QStringLiteral("elsewhere"));

    // QLineEdit::setText puts the caret at the end, so a caret still at 2 after the second sync
    // shows that the equal text was not set again.
    field.setCursorPosition(2);
    field.syncFromBinding();
    EXPECT_EQ(field.cursorPosition(), 2) << "an equal text is not written back";
    // Neither sync called the setter, so a text coming from the binding is not echoed back into
    // it.
    EXPECT_EQ(writes, 0);
}

struct SizeCase {
    const char* name;
    std::optional<int> proposed;
    int width;
};

class SearchFieldSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SearchFieldSize, WidthIsClampedAndHeightFixed) {
    EXPECT_EQ(ToolbarSearchField::sizeThatFits(GetParam().proposed), QSize(GetParam().width, 36));
}

// The limits are 120 and 320: 1000 is cut to 320, 50 is raised to 120 and 200 passes unchanged.
// Without a proposal the width is 240.
INSTANTIATE_TEST_SUITE_P(ToolbarSearchField, SearchFieldSize,
                         ::testing::Values(SizeCase{"wide proposal", 1000, 320},
                                           SizeCase{"narrow proposal", 50, 120},
                                           SizeCase{"no proposal", std::nullopt, 240},
                                           SizeCase{"proposal inside the limits", 200, 200}),
                         CaseNameOf{});

}  // namespace
