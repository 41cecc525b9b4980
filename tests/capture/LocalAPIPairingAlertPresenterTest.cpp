/*
 * Tests the pairing alert in two ways: its texts as plain strings, and its behaviour as a real
 * message box driven by key presses and clicks. Requests given to present while an alert is up
 * wait their turn, and each answer goes to the callback that came with its request. Boxes appear
 * through the event loop, so the test polls with waitUntil before it touches the next one.
 */
#include "LocalAPITestSupport.h"

#include "capture/ui/LocalAPIPairingAlertPresenter.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace quenbrook;
using namespace quenbrook::test;

namespace {

// The members are filled by position; the nullopt after the client type is the plugin ID.
LocalAPIPairingApprovalRequest request(const QString& name, std::optional<QString> origin) {
    return {name, "chrome", "browser-extension", std::nullopt, QString("install-1"), origin, {"add_url"}};
}

TEST(LocalAPIPairingAlertPresenter, Texts) {
    LocalAPIPairingApprovalRequest r = request("<b>x</b>", std::nullopt);
    r.pluginID = "plug";
    // The client's name goes in unescaped, which works because the box shows plain text, as the
    // next test checks.
    EXPECT_EQ(LocalAPIPairingAlertPresenter::messageText(r), "Allow <b>x</b> to add URLs to Quenbrook?");
    EXPECT_EQ(
        LocalAPIPairingAlertPresenter::informativeText(r),
        "Source App: chrome\nClient Type: browser-extension\nPlugin ID: plug\nClient Install ID: install-1\n"
        "Origin: not sent (not a browser)\nRequested Scopes: add_url");
    EXPECT_TRUE(LocalAPIPairingAlertPresenter::informativeText(request("a", QString("null")))
                    .contains("\nOrigin: null (can't be verified)\n"));
    EXPECT_TRUE(LocalAPIPairingAlertPresenter::informativeText(request("a", QString("moz-extension://q")))
                    .contains("\nOrigin: moz-extension://q\n"));
}

TEST(LocalAPIPairingAlertPresenter, OneAlertAtATimeDenyByDefaultAndEscape) {
    LocalAPIPairingAlertPresenter presenter;
    std::vector<LocalAPIPairingApprovalDecision> answers;
    presenter.present(request("<b>x</b>", std::nullopt), [&](auto d) { answers.push_back(d); });
    presenter.present(request("second", std::nullopt), [&](auto d) { answers.push_back(d); });
    presenter.present(request("third", std::nullopt), [&](auto d) { answers.push_back(d); });
    ASSERT_TRUE(waitUntil([&] { return presenter.currentAlert() && presenter.currentAlert()->isVisible(); }));

    QMessageBox* box = presenter.currentAlert();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    // Finds the label by the object name Qt gives it inside QMessageBox.
    auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_TRUE(informative);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    QList<QAbstractButton*> buttons = box->buttons();
    // buttons() doesn't promise left-to-right order, so they are sorted by their place on screen
    // before the labels are compared.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    QStringList labels;
    for (QAbstractButton* b : buttons) {
        labels << b->text();
    }
    EXPECT_EQ(labels, (QStringList{"Allow Once", "Always Allow", "Deny"}));
    EXPECT_EQ(box->defaultButton()->text(), "Deny");
    // The two later requests are queued, not shown beside the first.
    int visible = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        visible += qobject_cast<QMessageBox*>(w) && w->isVisible();
    }
    EXPECT_EQ(visible, 1);

    // Return goes to the default button.
    QTest::keyClick(box, Qt::Key_Return);
    // Waits for the answer and also for a different box, since the first may still be current when
    // its answer arrives.
    ASSERT_TRUE(waitUntil(
        [&] { return answers.size() == 1 && presenter.currentAlert() && presenter.currentAlert() != box; }));
    EXPECT_EQ(answers[0], LocalAPIPairingApprovalDecision::deny);
    EXPECT_TRUE(presenter.currentAlert()->text().contains("second"));

    // Escape has to count as a denial too and let the third request come up.
    QTest::keyClick(presenter.currentAlert(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2 && presenter.currentAlert(); }));
    EXPECT_EQ(answers[1], LocalAPIPairingApprovalDecision::deny);

    for (QAbstractButton* b : presenter.currentAlert()->buttons()) {
        if (b->text() == "Always Allow") {
            b->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2], LocalAPIPairingApprovalDecision::allowAlways);
}

}  // namespace
