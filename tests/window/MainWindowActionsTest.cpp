#include "window/MainWindowActions.h"

#include "platform/foundation/UserDefaults.h"

#include "CaseNames.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quenbrook {
namespace {

using Log = std::vector<std::string>;

// Stand-in window controllers that write what is done to them into one shared log.
template <class Role>
class StandInWindow : public Role {
  public:
    // The log is held by reference and must outlive the window. Sharing it is what makes the order
    // between different windows and callbacks visible.
    StandInWindow(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    void showWindow() override {
        visible_ = true;
        log_.push_back(name_ + " show");
    }
    bool isWindowVisible() const override { return visible_; }
    // A fixed size, so the centred positions can be worked out by hand: half of it, 200 and 150,
    // is taken from the centre of the screen area.
    std::optional<QSizeF> windowFrameSize() const override { return QSizeF(400, 300); }
    void moveWindowTo(const QPointF& topLeft) override {
        log_.push_back(name_ + " move " + std::to_string(int(topLeft.x())) + "," +
                       std::to_string(int(topLeft.y())));
    }
    void setCascading(bool cascading) override {
        log_.push_back(name_ + (cascading ? " cascade" : " no-cascade"));
    }

  protected:
    Log& log_;
    std::string name_;
    bool visible_ = false;
};

class StandInFilterEditor : public StandInWindow<FilterEditorWindow> {
  public:
    using StandInWindow::StandInWindow;
    // A null filter is accepted and logged as "editor edit none".
    void editFilter(Filter* filter) override { log_.push_back(filter ? "editor edit" : "editor edit none"); }
    void startWithAddingFilter() override { log_.push_back("editor add"); }
};

class StandInURLInput : public StandInWindow<URLInputWindow> {
  public:
    using StandInWindow::StandInWindow;
    // Keeps the completion instead of calling it, so the test chooses when the input finishes. The
    // parameter hides the member of the same name, hence this->.
    void showURLInputWithCompletion(Completion completion) override {
        log_.push_back("url-input show");
        this->completion = std::move(completion);
    }
    Completion completion;
};

class RecordingIconEditor : public IconAndNameEditorPresenter {
  public:
    explicit RecordingIconEditor(Log& log) : log_(log) {}
    // Logs only whether the optional arguments were given, not their values: an image without an
    // anchor gives "icon editor image".
    void presentIconAndNameEditor(Filter*, const std::optional<QString>& imagePath,
                                  const std::optional<QRectF>& anchor) override {
        log_.push_back(std::string("icon editor") + (imagePath ? " image" : "") +
                       (anchor ? " anchored" : ""));
    }

  private:
    Log& log_;
};

class MainWindowActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SecondaryWindowPresenter::clearFactories();
        defaults_ = std::make_unique<platform::UserDefaults>(home_.filePath(QStringLiteral("settings")));
        SecondaryWindowPresenter::registerFactory<FilterEditorWindow>([this] {
            // Counts controllers made, not windows shown, so a test can tell reuse from a second
            // creation.
            ++made_;
            return std::make_unique<StandInFilterEditor>(log_, "editor");
        });
        SecondaryWindowPresenter::registerFactory<FileTrackingSettingsWindow>([this] {
            ++made_;
            return std::make_unique<StandInWindow<FileTrackingSettingsWindow>>(log_, "file-settings");
        });
        SecondaryWindowPresenter::registerFactory<URLTrackingOptionsWindow>([this] {
            ++made_;
            return std::make_unique<StandInWindow<URLTrackingOptionsWindow>>(log_, "url-options");
        });
        SecondaryWindowPresenter::registerFactory<URLInputWindow>([this] {
            ++made_;
            auto input = std::make_unique<StandInURLInput>(log_, "url-input");
            // The caller of the factory takes ownership. This borrowed pointer lets a test reach
            // the stored completion while the controller lives.
            urlInput_ = input.get();
            return input;
        });
        MainWindowActions::Options options;
        options.restoreWindowLevel = [this] { log_.push_back("restore level"); };
        options.mainWindowScreenArea = [this] { return screenArea_; };
        options.invalidateWatchedFoldersTip = [this] { log_.push_back("tip invalidated"); };
        options.iconAndNameEditor = &iconEditor_;
        options.defaults = defaults_.get();
        actions_ = std::make_unique<MainWindowActions>([this] { log_.push_back("lower level"); },
                                                       [this] { log_.push_back("hide main"); }, options);
    }

    // The factories capture this fixture, so they must not stay registered after it is gone.
    void TearDown() override { SecondaryWindowPresenter::clearFactories(); }

    test::TempHome home_;
    std::unique_ptr<platform::UserDefaults> defaults_;
    Log log_;
    int made_ = 0;
    // The area starts at y 28, so its centre is 960,554 and a 400 by 300 window belongs at
    // 760,404.
    std::optional<QRectF> screenArea_ = QRectF(0, 28, 1920, 1052);
    StandInURLInput* urlInput_ = nullptr;
    RecordingIconEditor iconEditor_{log_};
    // Declared last and so destroyed first, while the log, settings and icon editor it was given
    // still exist.
    std::unique_ptr<MainWindowActions> actions_;
};

TEST_F(MainWindowActionsTest, FileTrackingSettingsTwiceReusesControllerAndCentresAgain) {
    actions_->showFileTrackingSettings();
    actions_->showFileTrackingSettings();
    EXPECT_EQ(made_, 1);
    const Log once{"tip invalidated",          "lower level",
                   "file-settings no-cascade", "file-settings move 760,404",
                   "file-settings show",       "hide main"};
    // The second call must repeat every step, the move included, although the controller already
    // exists: one creation but two equal runs in the log.
    Log twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(log_, twice);
}

TEST_F(MainWindowActionsTest, SettingsCentredOnTheMainWindowsScreen) {
    // The area's own origin has to be counted in: 1920 + 640 - 200 = 2360 and 0 + 512 - 150 = 362.
    screenArea_ = QRectF(1920, 0, 1280, 1024);  // not the primary screen
    actions_->showURLTrackingSettings();
    EXPECT_EQ(log_, (Log{"lower level", "url-options no-cascade", "url-options move 2360,362",
                         "url-options show", "hide main"}));
}

TEST_F(MainWindowActionsTest, SettingsWithoutAScreenStillShow) {
    // With no area there is nothing to centre on, so both the cascade change and the move are left
    // out, while lowering, showing and hiding stay.
    screenArea_.reset();
    actions_->showURLTrackingSettings();
    EXPECT_EQ(log_, (Log{"lower level", "url-options show", "hide main"}));
}

// Unlike the settings windows, the editor leaves the main window open: no "hide main" appears. It
// is shown before it is told what to edit or add, and both calls share one controller.
TEST_F(MainWindowActionsTest, FilterEditorLowersWithoutHiding) {
    actions_->editFilter(nullptr);
    actions_->addFilter();
    EXPECT_EQ(made_, 1);
    EXPECT_EQ(log_, (Log{"lower level", "editor show", "editor edit none", "lower level", "editor show",
                         "editor add"}));
}

TEST_F(MainWindowActionsTest, URLInputRestoresLevelWhenItFinishes) {
    actions_->showURLInput();
    // The whole log is compared here to show that the level is not restored while the input is
    // still open.
    EXPECT_EQ(log_, (Log{"lower level", "url-input show", "hide main"}));
    ASSERT_NE(urlInput_, nullptr);
    // Two empty results stand for a cancelled input, and the level must come back even then.
    urlInput_->completion(std::nullopt, std::nullopt);  // cancelled
    EXPECT_EQ(log_.back(), "restore level");
}

TEST_F(MainWindowActionsTest, MissingWindowShowsNothingButStillHides) {
    SecondaryWindowPresenter::clearFactories();
    MainWindowActions actions([this] { log_.push_back("lower level"); },
                              [this] { log_.push_back("hide main"); });
    actions.showURLInput();
    actions.editFilter(nullptr);
    // The first two entries come from showURLInput, which lowers and hides even with no window to
    // show. The last is editFilter, which only lowers.
    EXPECT_EQ(log_, (Log{"lower level", "hide main", "lower level"}));
}

TEST_F(MainWindowActionsTest, IconAndNameEditorForwarded) {
    actions_->presentIconAndNameEditor(nullptr, QStringLiteral("/tmp/x.png"), QRectF(10, 10, 20, 20));
    // Leaving out the image and anchor must forward them as absent, which the log shows as a bare
    // "icon editor".
    actions_->presentIconAndNameEditor(nullptr);
    EXPECT_EQ(log_, (Log{"icon editor image anchored", "icon editor"}));
}

// One row of the table: action is a pointer to a member function, called on a fresh object, and
// expected is the value it must leave under key.
struct SettingCase {
    std::string name;
    void (MainWindowActions::*action)();
    const char* key;
    QVariant expected;
};

class ViewActionTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ViewActionTest, WritesItsSetting) {
    test::TempHome home;
    platform::UserDefaults defaults(home.filePath(QStringLiteral("settings")));
    MainWindowActions::Options options;
    options.defaults = &defaults;
    // These actions need just the settings store, so both window callbacks are left empty.
    MainWindowActions actions({}, {}, options);
    (actions.*GetParam().action)();
    EXPECT_EQ(defaults.value(QLatin1String(GetParam().key)), GetParam().expected);
}

// Each row starts from an empty store. For the toggle this means an unset value counts as off, so
// the first call stores true.
INSTANTIATE_TEST_SUITE_P(
    Table, ViewActionTest,
    ::testing::Values(SettingCase{"large rows", &MainWindowActions::showLargeRows, "RowMode", 1},
                      SettingCase{"small rows", &MainWindowActions::showSmallRows, "RowMode", 0},
                      SettingCase{"sort by name", &MainWindowActions::sortByName, "SortMode", 1},
                      SettingCase{"recent on top", &MainWindowActions::recentOnTop, "SortMode", 0},
                      SettingCase{"only active app from unset", &MainWindowActions::toggleOnlyActiveApp,
                                  "OnlyActiveApp", true}),
    test::CaseNameOf());

TEST(MainWindowActions, ToggleOnlyActiveAppTwiceReturnsToFirstValue) {
    test::TempHome home;
    platform::UserDefaults defaults(home.filePath(QStringLiteral("settings")));
    // Starts from a stored true, the direction the table does not cover: the first call must turn
    // it off and the second on again.
    defaults.setValue(QStringLiteral("OnlyActiveApp"), true);
    MainWindowActions::Options options;
    options.defaults = &defaults;
    MainWindowActions actions({}, {}, options);
    actions.toggleOnlyActiveApp();
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("OnlyActiveApp"), true));
    actions.toggleOnlyActiveApp();
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("OnlyActiveApp")));
}

}  // namespace
}  // namespace quenbrook
