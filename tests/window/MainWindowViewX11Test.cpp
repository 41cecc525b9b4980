// The main window's keys from a real keyboard (xdotool on the test's X display): the key maps of the X
// server decide here which modifiers a key press carries, which the offscreen tests cannot show.
#include "MainWindowViewFixture.h"

#include <QProcess>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

bool xdotool(const QStringList& arguments) {
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Space-separated key names, pressed one after the other.
bool typeKeys(const char* keys) {
    return xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers")} +
                   QString::fromLatin1(keys).split(QLatin1Char(' ')));
}

class MainWindowViewX11Test : public MainWindowViewTest {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs an X display";
        }
        MainWindowViewTest::SetUp();
    }

    // X delivers key presses in order: once a later "x" has reached the search field, every key typed
    // before it has been handled.
    void syncThroughSearchField() {
        view->searchField()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitUntil([&] { return view->searchField()->hasFocus(); }));
        const QString before = view->searchText();
        ASSERT_TRUE(typeKeys("x"));
        ASSERT_TRUE(waitUntil([&] { return view->searchText() == before + QLatin1Char('x'); }));
    }
};

TEST_F(MainWindowViewX11Test, ArrowsWalkThePanelsAndChooseFilters) {
    auto filters = makeFilters(2);
    focusPanel(FocusedPanel::sidebar);

    ASSERT_TRUE(typeKeys("Down"));
    ASSERT_TRUE(waitUntil([&] { return view->filterManager().selectedFilter() == filters[0]; }));
    ASSERT_TRUE(typeKeys("3"));
    ASSERT_TRUE(waitUntil([&] { return view->filterManager().selectedFilter() == filters[1]; }));
    ASSERT_TRUE(typeKeys("Right"));
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::main; }));
    ASSERT_TRUE(typeKeys("Right"));
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::favorites; }));
    ASSERT_TRUE(typeKeys("ctrl+1"));
    ASSERT_TRUE(waitUntil([&] { return panelOfFocusWidget() == FocusedPanel::sidebar; }));
}

TEST_F(MainWindowViewX11Test, EscapeInTheSearchFieldClearsThenHides) {
    focusPanel(std::nullopt);
    ASSERT_TRUE(typeKeys("t a x"));
    ASSERT_TRUE(waitUntil([&] { return view->searchText() == QStringLiteral("tax"); }));

    ASSERT_TRUE(typeKeys("Escape"));
    ASSERT_TRUE(waitUntil([&] { return view->searchText().isEmpty(); }));
    EXPECT_TRUE(services->applicationHides.empty());

    ASSERT_TRUE(typeKeys("Escape"));
    ASSERT_TRUE(waitUntil([&] { return services->applicationHides.size() == 1; }));
}

}  // namespace
