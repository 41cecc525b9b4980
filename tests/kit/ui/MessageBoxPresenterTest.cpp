// The one message-box presenter: what it shows, which answer counts as the first button, and that a
// call from another thread opens its box on the main thread.
#include "CaseNames.h"
#include "kit/ui/MessageBoxPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace quenbrook;

namespace {

// Searches the application's windows rather than asking the presenter, which hands out no box.
// Only a visible one counts, so a box that is closed but not yet deleted is passed over, and
// nullptr means that none is on screen.
QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

struct AlertCase {
    const char* name;
    int buttonIndex;  // -1: Escape
    bool expected;
};

class MessageBoxAlert : public ::testing::TestWithParam<AlertCase> {};

TEST_P(MessageBoxAlert, AnswersTrueOnlyForTheFirstButton) {
    const AlertCase& c = GetParam();
    // Queued before runAlert because that call returns only once the box is answered. The zero
    // timer fires in the event loop that runs while the box is open.
    QTimer::singleShot(0, [&c] {
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Could not save changes while quitting. Quit anyway?"));
        if (c.buttonIndex < 0) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->buttons().at(c.buttonIndex)->click();
        }
    });
    MessageBoxPresenter presenter;
    EXPECT_EQ(presenter.runAlert(QStringLiteral("Could not save changes while quitting. Quit anyway?"),
                                 QStringLiteral("Informative"), QStringLiteral("Quit anyway"),
                                 QStringLiteral("Cancel")),
              c.expected);
    // The box must be off the screen by the time the answer is returned.
    EXPECT_EQ(openBox(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, MessageBoxAlert,
                         ::testing::Values(AlertCase{"FirstButton", 0, true},
                                           AlertCase{"SecondButton", 1, false},
                                           AlertCase{"Escape", -1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MessageBoxPresenter, AnErrorFromAWorkerThreadOpensOnTheMainThreadWithoutBlocking) {
    MessageBoxPresenter presenter;
    // join() holds up the main thread with no event loop running. If presentError waited for its
    // box to be answered, the worker would never end and the test would hang here.
    std::thread worker([&presenter] {
        EXPECT_FALSE(
            presenter.presentError(platform::Error(QStringLiteral("Store"), 4, QStringLiteral("Disk full"))));
    });
    worker.join();
    // The box can appear only now, when the main thread handles events again; the wait ends after
    // five seconds at the latest.
    ASSERT_TRUE(QTest::qWaitFor([] { return openBox() != nullptr; }, 5000));
    QMessageBox* box = openBox();
    EXPECT_EQ(box->thread(), QApplication::instance()->thread());
    EXPECT_EQ(box->text(), QStringLiteral("Disk full"));
    box->close();
    // Waits until the box is gone, so that openBox() in a later test cannot find it.
    ASSERT_TRUE(QTest::qWaitFor([] { return openBox() == nullptr; }, 5000));
}

}  // namespace
