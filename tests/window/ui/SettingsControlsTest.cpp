// The settings controls on their own, offscreen: the number field's parsing and clamping while typing
// and on Return, the hot-key recorder's stored form and shown text, and the login switch over the
// autostart entry.
#include "CaseNames.h"
#include "SettingsFixture.h"
#include "kit/SettingKeys.h"
#include "kit/SharedConstants.h"
#include "platform/desktop/HotKeyTable.h"
#include "platform/desktop/LoginItemService.h"
#include "shell/StartAtLoginController.h"
#include "window/ui/GeneralSettingsView.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/NumberValidatedField.h"
#include "window/ui/StartAtLoginToggle.h"

#include <QClipboard>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace quenbrook {
namespace {

using platform::HotKeyCombination;
using platform::HotKeyTable;

// ---- number field ------------------------------------------------------------------------------------

class NumberField : public ::testing::Test {
  protected:
    // Key clicks need the field focused in an active window. A failed ASSERT in SetUp makes gtest
    // skip the test body, so no test runs against an unfocused field.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        // The two callbacks stand for the stored setting: the first reads `value`, the second
        // replaces it and counts the call, so writing the same number twice is visible. 10 and
        // 10000 are the bounds that the table below relies on.
        field = new NumberValidatedField({[this] { return value; },
                                          [this](qint64 v) {
                                              value = v;
                                              ++writes;
                                          }},
                                         10, 10000, 90, window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(field);
        layout->addWidget(other);
        ASSERT_TRUE(test::SettingsFixture::showActive(window.get()));
        field->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    }

    // The user replaces the whole text at once (a paste, or deleting everything).
    void replaceText(const QString& text) {
        // Selecting everything first makes the paste arrive as one edit. Typed key by key, 5000
        // would pass through 5, 50 and 500 and store 10, 50 and 500 on the way, which would spoil
        // the write counts.
        field->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else {
            QGuiApplication::clipboard()->setText(text);
            field->paste();
        }
        // A failed ASSERT returns from this helper only, not from the calling test.
        ASSERT_EQ(field->text(), text);
    }

    // Starts inside the range and matches no other result in the table, so 5000 after an edit
    // means that nothing was stored.
    qint64 value = 5000;
    int writes = 0;
    // Owns the field and the line edit through Qt's parent links; `field` and `other` are plain
    // pointers into it. Declared after `value` and `writes`, it is destroyed before them, so the
    // field goes while what its callbacks touch still exists.
    std::unique_ptr<QWidget> window;
    NumberValidatedField* field = nullptr;
    QLineEdit* other = nullptr;
};

struct FieldCase {
    const char* name;
    const char* text;
    qint64 whileTyping;  // the stored value with the text on screen
    qint64 afterReturn;
    const char* textAfterReturn;
};

class NumberFieldTable : public NumberField, public ::testing::WithParamInterface<FieldCase> {};

// For "5" the store holds 10 as soon as the text is in, while the screen still says 5; Return then
// turns the text into 10. For "abc" the store stays at 5000 and Return brings that number back.
TEST_P(NumberFieldTable, TypingWritesTheClampedNumberAndReturnShowsIt) {
    const FieldCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    replaceText(text);
    EXPECT_EQ(value, c.whileTyping);
    EXPECT_EQ(field->text(), text);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(value, c.afterReturn);
    EXPECT_EQ(field->text(), QString::fromUtf8(c.textAfterReturn));
}

// A number in range is stored as it is, one outside goes to the nearer bound (-7 to 10, 99999 to
// 10000), and text that is no number stores nothing. The value beyond 64 bits does not fit a
// qint64, so it counts as no number and is not clamped to 10000. A leading space also makes the
// text unusable, while a plus sign or leading zeros do not.
INSTANTIATE_TEST_SUITE_P(
    Range10To10000, NumberFieldTable,
    ::testing::Values(
        FieldCase{"below the range", "5", 10, 10, "10"}, FieldCase{"inside", "50", 50, 50, "50"},
        FieldCase{"above the range", "99999", 10000, 10000, "10000"},
        FieldCase{"plus sign", "+20", 20, 20, "20"}, FieldCase{"leading zeros", "0020", 20, 20, "20"},
        FieldCase{"leading space", " 5", 5000, 5000, "5000"},
        FieldCase{"lone minus", "-", 5000, 5000, "5000"}, FieldCase{"lone plus", "+", 5000, 5000, "5000"},
        FieldCase{"empty", "", 5000, 5000, "5000"}, FieldCase{"letter inside", "12a", 5000, 5000, "5000"},
        FieldCase{"letters", "abc", 5000, 5000, "5000"}, FieldCase{"grouping", "1,000", 5000, 5000, "5000"},
        FieldCase{"beyond 64 bits", "99999999999999999999", 5000, 5000, "5000"},
        FieldCase{"negative", "-7", 10, 10, "10"}),
    [](const auto& info) { return test::caseName(info.param.name); });

// Shows why the text must stay as typed: 5 stores the clamped 10, and if the screen also changed
// to 10, the next 0 would make 100 instead of 50.
TEST_F(NumberField, EachKeystrokeWritesAndTheTextStaysAsTyped) {
    replaceText({});
    QTest::keyClick(field, Qt::Key_5);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(field->text(), QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_EQ(value, 50);
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_EQ(value, 500);
    EXPECT_EQ(field->text(), QStringLiteral("500"));
}

// An edit writes only when the clamped number differs from the current value; Return writes
// regardless of that.
TEST_F(NumberField, AnUnchangedClampedNumberIsNotWrittenAgainButReturnWrites) {
    replaceText(QStringLiteral("5000"));
    EXPECT_EQ(writes, 0);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(writes, 1);
}

// Leaving the field is not like pressing Return: 7 is already stored as 10, and moving the focus
// away neither rewrites the 7 nor stores again.
TEST_F(NumberField, LosingTheFocusChangesNothing) {
    replaceText(QStringLiteral("7"));
    EXPECT_EQ(value, 10);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(field->text(), QStringLiteral("7"));
    EXPECT_EQ(value, 10);
    EXPECT_EQ(writes, 1);
}

// `value` is set behind the field's back and valueChanged() tells it so. With the focus, the
// half-typed 123 must survive; without it, the next notice replaces the text with 888.
TEST_F(NumberField, AValueWrittenElsewhereWaitsUntilTheFocusIsGone) {
    replaceText(QStringLiteral("123"));
    value = 777;
    field->valueChanged();
    EXPECT_EQ(field->text(), QStringLiteral("123"));
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }));
    value = 888;
    field->valueChanged();
    EXPECT_EQ(field->text(), QStringLiteral("888"));
}

// ---- hot-key recorder --------------------------------------------------------------------------------

class Recorder : public ::testing::Test, public test::SettingsFixture {
  protected:
    // The hooks must be installed before the recorder gets the focus, since gaining it calls the
    // first one; the grab test counts on one call already made here.
    void SetUp() override {
        HotKeyRecorderView::setGrabSuspension({[this] { ++suspends; }, [this] { ++resumes; }});
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        recorder = new HotKeyRecorderView(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(recorder);
        layout->addWidget(other);
        ASSERT_TRUE(showActive(window.get()));
        recorder->editor()->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->suspendsGrab(); }));
    }
    // A recorder destroyed with the focus calls the resume hook, which writes to `resumes`, so the
    // window goes while the fixture is whole.
    void TearDown() override { window.reset(); }

    // Presses one combination in the recorder and lets the recorder settle.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QTest::keyClick(recorder->editor(), key, modifiers);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The four-entry map in which the hot key is stored; tests use it both as the expected value
    // and to imitate a write made elsewhere.
    static QVariantMap stored(int keyCode, qint64 flags, const char* characters, const char* ignoring) {
        return {{QStringLiteral("keyCode"), keyCode},
                {QStringLiteral("modifierFlags"), flags},
                {QStringLiteral("characters"), QString::fromUtf8(characters)},
                {QStringLiteral("charactersIgnoringModifiers"), QString::fromUtf8(ignoring)}};
    }

    int suspends = 0;
    int resumes = 0;
    std::unique_ptr<QWidget> window;
    HotKeyRecorderView* recorder = nullptr;
    QLineEdit* other = nullptr;
};

struct RecordCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Not a Qt key value: K is stored as 40 and Z as 6.
    int keyCode;
    qint64 flags;
    const char* characters;
    const char* ignoring;
    const char* shown;
};

class RecorderTable : public Recorder, public ::testing::WithParamInterface<RecordCase> {};

// Ctrl+Alt+K must be stored as 40 with flags 0x180000, "K" and "k", and emit `recorded` once. The
// whole map is compared, so a missing or extra entry fails too.
TEST_P(RecorderTable, ARecordedCombinationIsStoredInTheStoredFormAndShownWithOurNames) {
    const RecordCase& c = GetParam();
    QSignalSpy recorded(recorder, &HotKeyRecorderView::recorded);
    press(c.key, c.modifiers);
    const QVariantMap expected = stored(c.keyCode, c.flags, c.characters, c.ignoring);
    EXPECT_EQ(defaults().dictionaryValue(QString(kHotKeyKey.name)), expected);
    EXPECT_EQ(recorder->shownText(), QString::fromUtf8(c.shown));
    EXPECT_EQ(recorded.count(), 1);
    // What was stored reads back as the same combination.
    const auto combination = HotKeyTable::combinationFromStored(expected);
    ASSERT_TRUE(combination.has_value());
    // Goes from the combination to a Qt key and back, so both directions of the table must agree.
    EXPECT_EQ(HotKeyTable::combinationFromKey(HotKeyTable::keyCombination(*combination)), combination);
}

// F5 needs no modifier and is stored with flags 0, unlike the plain letter refused further down.
INSTANTIATE_TEST_SUITE_P(
    Combinations, RecorderTable,
    ::testing::Values(RecordCase{"ctrl alt k", Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, 40, 0x180000,
                                 "K", "k", "Ctrl+Alt+K"},
                      RecordCase{"super z", Qt::Key_Z, Qt::MetaModifier, 6, 0x40000, "Z", "z", "Super+Z"},
                      RecordCase{"ctrl shift space", Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier,
                                 49, 0x120000, " ", " ", "Ctrl+Shift+Space"},
                      RecordCase{"f5 alone", Qt::Key_F5, Qt::NoModifier, 0x60, 0, "\xef\x9c\x88",
                                 "\xef\x9c\x88", "F5"}),
    [](const auto& info) { return test::caseName(info.param.name); });

struct RejectCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};

class RecorderRejects : public Recorder, public ::testing::WithParamInterface<RejectCase> {};

// Super+Z is recorded first so that there is something to lose: a refused press must leave both
// the stored map and the shown text alone.
TEST_P(RecorderRejects, ACombinationWithoutCtrlAltOrSuperKeepsTheStoredOne) {
    const RejectCase& c = GetParam();
    press(Qt::Key_Z, Qt::MetaModifier);
    const QVariant before = defaults().value(QString(kHotKeyKey.name));
    press(c.key, c.modifiers);
    EXPECT_EQ(defaults().value(QString(kHotKeyKey.name)), before);
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Super+Z"));
}

INSTANTIATE_TEST_SUITE_P(Combinations, RecorderRejects,
                         ::testing::Values(RejectCase{"plain letter", Qt::Key_K, Qt::NoModifier},
                                           RejectCase{"shift letter", Qt::Key_K, Qt::ShiftModifier},
                                           RejectCase{"plain escape", Qt::Key_Escape, Qt::NoModifier}),
                         [](const auto& info) { return test::caseName(info.param.name); });

// Losing the focus must not record the same combination a second time; events are processed before
// the last count so that a late signal would show.
TEST_F(Recorder, LeavingTheRecorderRecordsNothingMore) {
    QSignalSpy recorded(recorder, &HotKeyRecorderView::recorded);
    press(Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_EQ(recorded.count(), 1);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->suspendsGrab(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recorded.count(), 1);
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Ctrl+Alt+K"));
}

TEST_F(Recorder, ClearingRemovesTheHotKey) {
    press(Qt::Key_Z, Qt::MetaModifier);
    ASSERT_TRUE(defaults().hasStoredValue(QString(kHotKeyKey.name)));
    // The clear button empties the editor's line.
    recorder->editor()->findChild<QLineEdit*>()->clear();
    QCoreApplication::processEvents();
    // Clearing removes the key instead of storing an empty map.
    EXPECT_FALSE(defaults().hasStoredValue(QString(kHotKeyKey.name)));
    EXPECT_TRUE(recorder->shownText().isEmpty());
}

// Super+Z must survive at two points: while Alt is held down alone, and after Alt is released and
// the focus has left with the combination unfinished.
TEST_F(Recorder, ALoneModifierKeepsTheHotKey) {
    press(Qt::Key_Z, Qt::MetaModifier);
    const QVariant before = defaults().value(QString(kHotKeyKey.name));
    // The Alt of Alt+F4, whose F4 the window manager takes.
    QTest::keyPress(recorder->editor(), Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults().value(QString(kHotKeyKey.name)), before);
    QTest::keyRelease(recorder->editor(), Qt::Key_Alt);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->suspendsGrab(); }));
    EXPECT_EQ(defaults().value(QString(kHotKeyKey.name)), before);
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Super+Z"));
}

// No events are processed between a write and its check, so the recorder has to update within
// setValue() and removeValue(). 0x28 is 40, the K of the table above.
TEST_F(Recorder, ChangesMadeElsewhereShowAtOnce) {
    defaults().setValue(QString(kHotKeyKey.name), stored(0x28, 0x180000, "K", "k"));
    EXPECT_EQ(recorder->shownText(), QStringLiteral("Ctrl+Alt+K"));
    defaults().removeValue(QString(kHotKeyKey.name));
    EXPECT_TRUE(recorder->shownText().isEmpty());
}

TEST_F(Recorder, TheGrabIsLetGoOnlyWhileTheRecorderHasTheFocus) {
    EXPECT_EQ(suspends, 1);
    EXPECT_EQ(resumes, 0);
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->suspendsGrab(); }));
    EXPECT_EQ(resumes, 1);
    recorder->editor()->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->suspendsGrab(); }));
    EXPECT_EQ(suspends, 2);
    // Going away while focused gives the grab back.
    window.reset();
    EXPECT_EQ(resumes, 2);
}

struct KeyCase {
    const char* name;
    QKeyCombination key;
    std::optional<HotKeyCombination> combination;
};

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, QtKeysBecomeGrabbedCombinations) {
    EXPECT_EQ(HotKeyTable::combinationFromKey(GetParam().key), GetParam().combination);
}

// Ctrl+5 on the main keys gives 0x35, and the keypad modifier alone turns it into 0xffb5.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTranslation,
    ::testing::Values(
        KeyCase{"meta is super", Qt::META | Qt::Key_Z, HotKeyCombination{0x7a, HotKeyCombination::Super}},
        KeyCase{"keypad digit", QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5),
                HotKeyCombination{0xffb5, HotKeyCombination::Ctrl}},
        KeyCase{"main digit", Qt::CTRL | Qt::Key_5, HotKeyCombination{0x35, HotKeyCombination::Ctrl}},
        // A keypad Home has no row of its own: it is the main key.
        KeyCase{"keypad home", QKeyCombination(Qt::AltModifier | Qt::KeypadModifier, Qt::Key_Home),
                HotKeyCombination{0xff50, HotKeyCombination::Alt}},
        KeyCase{"outside the table", Qt::CTRL | Qt::Key_Eacute, std::nullopt}),
    [](const auto& info) { return test::caseName(info.param.name); });

// ---- login switch ------------------------------------------------------------------------------------

class LoginToggle : public ::testing::Test, public test::SettingsFixture {
  protected:
    // Reads and writes go to the real controller, and each write is also noted in `writes`, so a
    // test can compare what the switch asked for with the entry that results.
    void SetUp() override {
        StartAtLoginToggle::setLoginItemAccess({[] { return StartAtLoginController().startAtLogin(); },
                                                [this](bool on) {
                                                    writes.push_back(on);
                                                    StartAtLoginController().setStartAtLogin(on);
                                                }});
    }
    static bool entryPresent() {
        return platform::AutostartLoginItemService::isEntryEnabled(QString(kMainDesktopId));
    }

    std::vector<bool> writes;
};

// The entry is created through the controller, past the hook, so `writes` is still empty when the
// pane opens. The pane takes the entry over on its first show, not when it is built: that turns
// its own setting on and writes true once, and showing it again writes nothing.
TEST_F(LoginToggle, AnEntryPresentAtTheFirstShowGivesOneEnable) {
    StartAtLoginController().setStartAtLogin(true);
    ASSERT_TRUE(entryPresent());
    GeneralSettingsView pane;
    ASSERT_FALSE(pane.startAtLogin());
    pane.show();
    EXPECT_TRUE(pane.loginToggle()->isChecked());
    EXPECT_TRUE(pane.startAtLogin());
    EXPECT_EQ(writes, std::vector<bool>{true});
    pane.hide();
    pane.show();
    EXPECT_EQ(writes, std::vector<bool>{true});
}

TEST_F(LoginToggle, NoEntryAtTheFirstShowWritesNothing) {
    GeneralSettingsView pane;
    pane.show();
    EXPECT_FALSE(pane.loginToggle()->isChecked());
    EXPECT_TRUE(writes.empty());
    EXPECT_FALSE(entryPresent());
}

TEST_F(LoginToggle, TogglingWritesAndRemovesTheAutostartEntry) {
    GeneralSettingsView pane;
    pane.show();
    pane.loginToggle()->click();
    EXPECT_TRUE(entryPresent());
    pane.loginToggle()->click();
    EXPECT_FALSE(entryPresent());
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(writes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quenbrook
