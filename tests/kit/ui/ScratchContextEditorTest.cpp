#include "kit/ui/ScratchContextEditor.h"

#include "CaseNames.h"
#include "WaitFor.h"
#include "kit/ApplicationActivation.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quenbrook {
namespace {

// What happens to a window in a case: the user edits, leaves text in an open field, applies or closes
// it; the save it started ends; the window goes on to another scratch context (a reset, another filter);
// or its owner (editor and window) goes away.
enum class Step { Edit, TypeInField, Apply, Close, Saved, Failed, NewContext, OwnerGone };

struct RuleCase {
    const char* name;
    std::vector<Step> steps;
    int applies;   // saves started
    bool open;     // the window still shown at the end (while its owner lives)
    int notices;   // failed saves told
    bool pending;  // edits still pending at the end (while its owner lives)
    int saveEnds;  // how often the owner heard of a finished save
    int finishes;  // of those, how many still belonged to the window's context
};

class ApplyAndCloseRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ApplyAndCloseRule, ClosesOnlyWhenNothingIsLeftToSave) {
    const RuleCase& c = GetParam();
    int applies = 0, notices = 0, saveEnds = 0, finishes = 0;
    bool fieldHoldsText = false;
    std::function<void()> saved;
    std::function<void(const platform::Error&)> failed;

    std::function<void(bool)> apply;
    std::unique_ptr<ScratchContextEditor> editor;
    editor = std::make_unique<ScratchContextEditor>(
        ScratchContextEditor::Owner{[&](bool closing) { apply(closing); },
                                    [&] {
                                        // Committing the field is an edit, as the windows' tables make it
                                        // one.
                                        if (std::exchange(fieldHoldsText, false))
                                            editor->setPendingChanges(true);
                                    },
                                    {},
                                    QStringLiteral("merging")});
    // The owner's apply, as the windows write it: it commits the open field, is refused while a save
    // runs, else starts one ended by the handlers kept here; a finished save of its context closes it.
    ScratchContextEditor* e = editor.get();
    apply = [&, e](bool closing) {
        if (std::exchange(fieldHoldsText, false))
            e->setPendingChanges(true);
        if (e->applying())
            return;
        ++applies;
        e->beginApply(closing);
        saved = e->savedHandler([&, e](bool current) {
            ++saveEnds;
            if (current) {
                ++finishes;
                e->finishApply();
            }
        });
        failed = e->failedHandler([&](const platform::Error&) { ++notices; });
    };
    std::unique_ptr<QWidget> window = editor->makeWindow({});
    window->setWindowTitle(QStringLiteral("Settings[*]"));
    editor->show({});

    for (const Step step : c.steps) {
        switch (step) {
            case Step::Edit:
                editor->setPendingChanges(true);
                break;
            case Step::TypeInField:
                fieldHoldsText = true;
                break;
            case Step::Apply:
                apply(false);
                break;
            case Step::Close:
                window->close();
                break;
            case Step::Saved:
                saved();
                break;
            case Step::Failed:
                failed(platform::Error(QStringLiteral("Store"), 4, QStringLiteral("disk full")));
                break;
            case Step::NewContext:
                editor->setContext(nullptr, nullptr);
                break;
            case Step::OwnerGone:
                window.reset();
                editor.reset();
                break;
        }
    }

    EXPECT_EQ(applies, c.applies);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(saveEnds, c.saveEnds);
    EXPECT_EQ(finishes, c.finishes);
    if (editor) {
        EXPECT_EQ(window->isVisible(), c.open);
        EXPECT_EQ(editor->pendingChanges(), c.pending);
        EXPECT_EQ(window->isWindowModified(), c.pending);
    }
}

using S = Step;
INSTANTIATE_TEST_SUITE_P(
    ScratchContextEditor, ApplyAndCloseRule,
    ::testing::Values(
        RuleCase{"nothing pending closes at once", {S::Close}, 0, false, 0, false, 0, 0},
        RuleCase{
            "pending edits are saved before the window closes", {S::Edit, S::Close}, 1, true, 0, true, 0, 0},
        RuleCase{"text left in an open field is saved before the window closes",
                 {S::TypeInField, S::Close},
                 1,
                 true,
                 0,
                 true,
                 0,
                 0},
        RuleCase{"a close while the save runs starts no second one",
                 {S::Edit, S::Close, S::Close, S::Apply, S::Close},
                 1,
                 true,
                 0,
                 true,
                 0,
                 0},
        RuleCase{"a close while an apply without edits runs waits for it",
                 {S::Apply, S::Close},
                 1,
                 true,
                 0,
                 false,
                 0,
                 0},
        RuleCase{
            "the finished save closes for real", {S::Edit, S::Close, S::Saved}, 1, false, 0, false, 1, 1},
        RuleCase{"a failed save keeps the window and the edits",
                 {S::Edit, S::Close, S::Failed},
                 1,
                 true,
                 1,
                 true,
                 0,
                 0},
        RuleCase{"a close after a failed save tries again",
                 {S::Edit, S::Close, S::Failed, S::Close},
                 2,
                 true,
                 1,
                 true,
                 0,
                 0},
        RuleCase{"a save ending after the window went on leaves the new edits and the window",
                 {S::Edit, S::Apply, S::NewContext, S::Edit, S::Saved},
                 1,
                 true,
                 0,
                 true,
                 1,
                 0},
        RuleCase{"a new context waits for no older save",
                 {S::Edit, S::Apply, S::NewContext, S::Close},
                 1,
                 false,
                 0,
                 false,
                 0,
                 0},
        RuleCase{"a failed save of an older context is told and the new edits are saved on close",
                 {S::Edit, S::Apply, S::NewContext, S::Edit, S::Failed, S::Close},
                 2,
                 true,
                 1,
                 true,
                 0,
                 0},
        RuleCase{"a save ending after its owner is gone touches nothing",
                 {S::Edit, S::Close, S::OwnerGone, S::Saved, S::Failed},
                 1,
                 false,
                 0,
                 false,
                 0,
                 0}),
    test::CaseNameOf());

// An apply that ends at once with nothing left pending (the owner dropped edits it cannot save, or
// had nothing to save) lets the close that asked for it go ahead; one that leaves the edits pending
// keeps the window.
TEST(ScratchContextEditorClosing, AnApplyEndingAtOnceLetsTheCloseThrough) {
    bool dropEdits = false;
    int willClose = 0;
    ScratchContextEditor* e = nullptr;
    ScratchContextEditor editor({[&](bool closing) {
                                     EXPECT_TRUE(closing);
                                     if (dropEdits)
                                         e->setPendingChanges(false);
                                 },
                                 {},
                                 {},
                                 QStringLiteral("merging")});
    e = &editor;
    std::unique_ptr<QWidget> window = editor.makeWindow([&] { ++willClose; });
    editor.show({});
    editor.setPendingChanges(true);

    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(willClose, 0);

    dropEdits = true;
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(willClose, 1);
    EXPECT_FALSE(editor.pendingChanges());
}

TEST(ScratchContextEditorShowing, AHiddenWindowStartsAfreshAShownOrMinimisedOneKeepsItsEdits) {
    ScratchContextEditor editor({});
    std::unique_ptr<QWidget> window = editor.makeWindow({});
    int fresh = 0;
    const auto startFresh = [&] {
        ++fresh;
        editor.setContext(nullptr, nullptr);
    };
    editor.show(startFresh);
    EXPECT_EQ(fresh, 1);
    EXPECT_TRUE(window->isVisible());
    editor.setPendingChanges(true);

    editor.show(startFresh);
    window->showMinimized();
    ASSERT_TRUE(test::waitUntil([&] { return window->isMinimized(); }));
    editor.show(startFresh);
    EXPECT_EQ(fresh, 1);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(editor.pendingChanges());

    window->hide();
    editor.show(startFresh);
    EXPECT_EQ(fresh, 2);
    EXPECT_FALSE(editor.pendingChanges());
}

TEST(ScratchContextEditorShowing, TheProgramBecomingActiveRaisesTheWindowOnlyWhenNoOtherWasActivated) {
    ScratchContextEditor editor({});
    std::unique_ptr<QWidget> window = editor.makeWindow({});
    int raised = 0;
    editor.bringForwardOnActivation([&](QWidget* shown) {
        EXPECT_EQ(shown, window.get());
        ++raised;
    });
    const auto activate = [] {
        platform::NotificationCenter::defaultCenter().post(QString(kApplicationDidBecomeActiveNotification));
    };
    activate();
    EXPECT_EQ(raised, 0);  // hidden

    editor.show({});
    QWidget mainWindow;
    mainWindow.show();
    QApplication::setActiveWindow(&mainWindow);
    activate();
    EXPECT_EQ(raised, 0);
    QApplication::setActiveWindow(nullptr);
    activate();
    EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace quenbrook
