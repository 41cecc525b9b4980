/*
 * Exercises the conflict question, the failure alert and the progress window of
 * FileTransferAlertPresenter as real Qt widgets. Presenting a conflict or failures blocks in a
 * modal loop, so a test first calls whenBoxOpens, whose timer then fires inside that loop and
 * answers the box. What the callback saw is kept in locals and checked once the blocking call has
 * returned. Wording is mostly checked on the boxes that makeConflictAlert and makeFailureAlert
 * return, with no modal loop. Progress does not block: those tests hold the returned object, feed
 * it through update, and find its window among the top-level widgets.
 */
#include "sidebar/ui/FileTransferAlertPresenter.h"

#include "CaseNames.h"
#include "ReadableChecks.h"
#include "TempHome.h"
#include "platform/files/NativePath.h"
#include "shell/ui/Appearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using quenbrook::FileTransferAlertPresenter;
using quenbrook::FileTransferResolution;
using quenbrook::platform::Error;

namespace {

// Waits for the modal box the presenter opens, then hands it to `act` (on the main loop).
void whenBoxOpens(std::function<void(QMessageBox*)> act) {
    // Must be set up before the blocking call, since nothing after that call runs until the box
    // closes. The timer has no parent and deletes itself once it has found the box.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No modal widget, one of another type, or a box not yet visible: try again at the next
        // tick, 5 ms later.
        if (!box || !box->isVisible()) {
            return;
        }
        // Stopped before act runs, because act may handle events and a second tick would call it
        // again. deleteLater keeps the lambda, and the act stored in it, alive until this call is
        // over.
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

// The progress window the presenter shows, if any.
QProgressDialog* shownProgressDialog() {
    QProgressDialog* dialog = nullptr;
    // Gives null if no progress window is visible, and the last one found if there are several.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* shown = qobject_cast<QProgressDialog*>(widget); shown && shown->isVisible()) {
            dialog = shown;
        }
    }
    return dialog;
}

// Compares the whole text, so a label with an "&" mnemonic would not match. Gives null if there is
// no such button.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

// Sorted so that the result does not depend on the order in which the box holds its buttons.
// Expected lists must therefore be alphabetical too: Replace, Skip, Stop.
QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) {
        texts.append(button->text());
    }
    texts.sort();
    return texts;
}

// One way of answering the conflict box and the resolution it must give. Where button is set, key
// is not used and holds Key_unknown.
struct AnswerCase {
    const char* name;
    bool allowsSkip;
    const char* button;  // clicked by text; null: a key instead
    Qt::Key key;
    FileTransferResolution expected;
};

class ConflictAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ConflictAnswers, ComeFromTheClickedButton) {
    const AnswerCase& c = GetParam();
    QStringList offered;
    QString defaultButton;
    // The callback writes to locals by reference. That works because presentConflict does not
    // return before the box has been answered.
    whenBoxOpens([&](QMessageBox* box) {
        offered = buttonTexts(box);
        // The default button is read while the box is still open, before the answer closes it.
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        if (c.button) {
            QAbstractButton* button = buttonNamed(box, QString::fromUtf8(c.button));
            ASSERT_NE(button, nullptr);
            button->click();
        } else {
            QTest::keyClick(box, c.key);
        }
    });
    const FileTransferResolution answer =
        FileTransferAlertPresenter().presentConflict({QStringLiteral("a.txt")}, true, c.allowsSkip);
    EXPECT_EQ(answer, c.expected);
    // Holds in every case, with or without Skip: pressing Return without reading the question
    // replaces nothing.
    EXPECT_EQ(defaultButton, QStringLiteral("Stop"));
    const QStringList withSkip{QStringLiteral("Replace"), QStringLiteral("Skip"), QStringLiteral("Stop")};
    const QStringList withoutSkip{QStringLiteral("Replace"), QStringLiteral("Stop")};
    EXPECT_EQ(offered, c.allowsSkip ? withSkip : withoutSkip);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictAnswers,
    ::testing::Values(AnswerCase{"Stop clicked", true, "Stop", Qt::Key_unknown, FileTransferResolution::stop},
                      AnswerCase{"Replace clicked", true, "Replace", Qt::Key_unknown,
                                 FileTransferResolution::replace},
                      AnswerCase{"Skip clicked", true, "Skip", Qt::Key_unknown, FileTransferResolution::skip},
                      AnswerCase{"Replace clicked without Skip", false, "Replace", Qt::Key_unknown,
                                 FileTransferResolution::replace},
                      AnswerCase{"Escape stops", true, nullptr, Qt::Key_Escape, FileTransferResolution::stop},
                      AnswerCase{"Return takes the default Stop", true, nullptr, Qt::Key_Return,
                                 FileTransferResolution::stop},
                      AnswerCase{"keypad Enter takes the default Stop", false, nullptr, Qt::Key_Enter,
                                 FileTransferResolution::stop}),
    quenbrook::test::CaseNameOf{});

// A set of conflicting names with the exact wording expected. A single name is quoted within the
// sentence; two are counted in the heading and listed one per line. The copying flag chooses
// between "copying" and "moving".
struct TextCase {
    const char* name;
    QStringList names;
    bool copying;
    QString text;
    QString informative;
};

class ConflictTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(ConflictTexts, NameTheItemsAndTheVerb) {
    const TextCase& c = GetParam();
    const auto alert = FileTransferAlertPresenter::makeConflictAlert(c.names, c.copying, false);
    EXPECT_EQ(alert.box->text(), c.text);
    EXPECT_EQ(alert.box->informativeText(), c.informative);
    // Escape has to lead to Stop, the answer that leaves the existing items alone.
    EXPECT_EQ(alert.box->escapeButton(), alert.stop);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictTexts,
    ::testing::Values(
        TextCase{
            "one item copied",
            {"a.txt"},
            true,
            "An item with the same name already exists",
            "An item named \"a.txt\" already exists in this location. Do you want to replace it with the one "
            "you're copying?"},
        TextCase{
            "two items moved",
            {"a.txt", "b"},
            false,
            "2 items with the same names already exist",
            "These items already exist in this location:\n\na.txt\nb\n\nDo you want to replace them with the "
            "ones you're moving?"}),
    quenbrook::test::CaseNameOf{});

// Gives the lines "1" to count, so the expected text shows which lines were kept; 0 gives an empty
// list.
QStringList numbered(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines.append(QString::number(i));
    }
    return lines;
}

struct SummaryCase {
    const char* name;
    int lines;
    QString expected;
};

class SummarizedLists : public ::testing::TestWithParam<SummaryCase> {};

// Up to ten lines are joined with line breaks and no break at the end. Beyond that the first ten
// stay and a last line counts the rest: 25 lines give "and 15 more", since 25 - 10 = 15.
TEST_P(SummarizedLists, ListTenLinesAtMost) {
    EXPECT_EQ(FileTransferAlertPresenter::summarizedList(numbered(GetParam().lines)), GetParam().expected);
}

// Ten and eleven are the two sides of the limit: ten lines appear in full, eleven get the extra
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SummarizedLists,
    ::testing::Values(SummaryCase{"none", 0, ""}, SummaryCase{"one", 1, "1"},
                      SummaryCase{"ten", 10, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
                      SummaryCase{"eleven", 11, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nand 1 more"},
                      SummaryCase{"twenty five", 25, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\nand 15 more"}),
    quenbrook::test::CaseNameOf{});

// Builds numbered errors, from f1 to f followed by count. Their text says "copied" whatever flag
// the test passes on, so a "moved" in the alert can only come from the presenter.
QList<Error> errors(int count) {
    QList<Error> list;
    for (int i = 1; i <= count; ++i) {
        list.append(Error(QStringLiteral("FileTransfer"), 5,
                          QStringLiteral("“f%1” couldn’t be copied: broken").arg(i)));
    }
    return list;
}

// A single error needs no heading with a count: its own description is the main text.
TEST(FailureAlerts, OneErrorShowsItsDescription) {
    const auto box = FileTransferAlertPresenter::makeFailureAlert(errors(1), true);
    EXPECT_EQ(box->text(), QStringLiteral("“f1” couldn’t be copied: broken"));
    EXPECT_EQ(box->buttons().size(), 1);
}

// With several errors the main text counts them, and the descriptions move to the informative text
// under the same limit of ten lines. The false flag gives "moved" in the heading, while the
// descriptions stay as they were passed in.
TEST(FailureAlerts, ElevenErrorsAreSummarized) {
    const auto box = FileTransferAlertPresenter::makeFailureAlert(errors(11), false);
    EXPECT_EQ(box->text(), QStringLiteral("11 items couldn't be moved"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("“f1” couldn’t be copied: broken\n")));
    EXPECT_TRUE(
        box->informativeText().endsWith(QStringLiteral("“f10” couldn’t be copied: broken\nand 1 more")));
    // The transfer has already failed and there is nothing to choose, so one button is enough.
    EXPECT_EQ(box->buttons().size(), 1);
}

TEST(FailureAlerts, ShowModallyOverTheOwnerWindow) {
    QWidget owner;
    owner.show();
    QWidget* parentSeen = nullptr;
    whenBoxOpens([&](QMessageBox* box) {
        // The parent is noted while the box is open; accept() then ends the modal loop and lets
        // presentFailures return.
        parentSeen = box->parentWidget();
        box->accept();
    });
    FileTransferAlertPresenter([&owner]() -> QWidget* { return &owner; }).presentFailures(errors(2), true);
    EXPECT_EQ(parentSeen, &owner);
}

// The progress window of a long transfer, light and dark, at scales 1 and 2: its text stands out, nothing
// is cut off (the longest label: a long name and large sizes), and Stop has a name.
class ProgressWindowLooks : public ::testing::TestWithParam<quenbrook::test::Look> {
  protected:
    // Sets the mode back after each case, so that a later test does not start in the look of the
    // last one.
    void TearDown() override { quenbrook::test::chooseLook(appearance_, 1); }
    // Declared before appearance_, so the temporary home exists before the appearance object is
    // built and is destroyed after it.
    quenbrook::test::TempHome home_;
    quenbrook::Appearance appearance_;
};

TEST_P(ProgressWindowLooks, TextStandsOutNothingIsCutOffAndStopHasAName) {
    const quenbrook::test::Look& look = GetParam();
    quenbrook::test::chooseLook(appearance_, look.uiMode);
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    FileTransferAlertPresenter presenter([&owner]() -> QWidget* { return &owner; });
    const auto progress = presenter.presentProgress(false, [] {});
    ASSERT_TRUE(progress);
    // 3 GiB of 40 GiB. The cast comes before the shift because 3 << 30 is 3221225472, more than a
    // 32-bit int can hold.
    progress->update(qint64(3) << 30, qint64(40) << 30,
                     QStringLiteral("Holiday photographs 2026, all of them.tar"));
    // QPointer turns null if the dialog is deleted while the wait below runs events.
    QPointer<QProgressDialog> dialog = shownProgressDialog();
    ASSERT_TRUE(dialog);
    // The readability checks need the window as it is drawn, with its final layout.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    quenbrook::test::expectReadable(dialog, look, look.name, "Transfer progress");
    quenbrook::test::expectNamedControls(dialog, look.name);
}

INSTANTIATE_TEST_SUITE_P(Looks, ProgressWindowLooks, quenbrook::test::looks(), quenbrook::test::CaseNameOf());

// A name far wider than the screen is shortened in its middle: the window stays within the screen, its
// Stop button in reach, and the name's start and end still show.
TEST(ProgressWindow, ALongNameIsShortenedAndTheWindowFitsTheScreen) {
    quenbrook::test::TempHome home;
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    FileTransferAlertPresenter presenter([&owner]() -> QWidget* { return &owner; });
    const auto progress = presenter.presentProgress(true, [] {});
    ASSERT_TRUE(progress);
    // 18 + 600 + 20 = 638 characters, with recognizable words at both ends and a filler in a wide
    // letter.
    const QString name = QStringLiteral("Start of the name ") + QString(600, QLatin1Char('m')) +
                         QStringLiteral(" end of the name.txt");
    progress->update(qint64(1) << 20, qint64(2) << 20, name);
    QPointer<QProgressDialog> dialog = shownProgressDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    const QRect available = dialog->screen()->availableGeometry();
    // The limit is three quarters of the usable width, frame included: 1440 on a screen 1920 wide.
    // Multiplying first matters, because 3 / 4 alone is 0 in integer arithmetic.
    EXPECT_LE(dialog->frameGeometry().width(), available.width() * 3 / 4) << dialog->frameGeometry().width();
    QPushButton* stop = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Stop")) {
            stop = button;
        }
    }
    ASSERT_NE(stop, nullptr);
    // The button's whole rectangle, in screen coordinates, must lie in the usable area and not
    // just its corner.
    EXPECT_TRUE(available.contains(QRect(stop->mapToGlobal(QPoint()), stop->size())));
    const QLabel* label = dialog->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    // Only short pieces from both ends are checked, since where the cut falls depends on the font
    // and the screen. U+2026 is the ellipsis that stands for the removed middle.
    EXPECT_TRUE(label->text().contains(QStringLiteral("Start of"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QStringLiteral("name.txt"))) << label->text().toStdString();
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
}

// The name in the progress label is drawn in its own direction, as the list's rows draw it: an override
// inside it shows as a mark and reorders neither its letters nor the sizes after it, and a byte that is
// not UTF-8 shows as the replacement character.
struct ProgressNameCase {
    const char* name;
    QString fileName;
    QString shown;  // between the isolate marks
};

class ProgressNames : public ::testing::TestWithParam<ProgressNameCase> {};

// Feeds one name to the progress window and reads the label back as text, so the check is on the
// characters and not on how they are drawn.
TEST_P(ProgressNames, TheNameIsIsolatedFromTheSizes) {
    const ProgressNameCase& c = GetParam();
    quenbrook::test::TempHome home;
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    FileTransferAlertPresenter presenter([&owner]() -> QWidget* { return &owner; });
    const auto progress = presenter.presentProgress(true, [] {});
    ASSERT_TRUE(progress);
    progress->update(qint64(1) << 20, qint64(2) << 20, c.fileName);
    QPointer<QProgressDialog> dialog = shownProgressDialog();
    ASSERT_TRUE(dialog);
    const QString label = dialog->labelText();
    // U+2068 opens a first strong isolate and U+2069 closes it. Text between them takes its
    // direction from its own letters and does not affect the sizes around it.
    const QString isolated = QChar(0x2068) + c.shown + QChar(0x2069);
    EXPECT_TRUE(label.contains(isolated)) << label.toStdString();
    EXPECT_FALSE(label.contains(QChar(0x202E))) << label.toStdString();
    // None of the names has a character beyond U+FFFF, so a surrogate here could only be a
    // leftover from decoding the bad byte, not half of a real character.
    for (const QChar ch : label) {
        EXPECT_FALSE(ch.isSurrogate()) << label.toStdString();
    }
}

// With the override left in, "holiday", U+202E and "gpj.exe" would read as "holidayexe.jpg" on
// screen, hiding that the file is an .exe. The byte 0xFF never occurs in valid UTF-8, so the
// second name has to pass through decodePath. The plain name shows that the isolate marks are
// added to ordinary names too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressNames,
    ::testing::Values(ProgressNameCase{"RightToLeftOverride", QStringLiteral(u"holiday\u202Egpj.exe"),
                                       QStringLiteral(u"holiday\uFFFDgpj.exe")},
                      ProgressNameCase{"NotUtf8", quenbrook::platform::decodePath("bad-\xff-name.txt"),
                                       QStringLiteral(u"bad-\uFFFD-name.txt")},
                      ProgressNameCase{"Plain", QStringLiteral("Backup.img"), QStringLiteral("Backup.img")}),
    quenbrook::test::CaseNameOf());

}  // namespace
