#pragma once

#include "TempHome.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/QBAppDelegate.h"
#include "window/ui/HotKeyRecorderView.h"
#include "window/ui/StartAtLoginToggle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace quenbrook::test {

// A fresh home with the program's registered settings, a count of the items list's refresh posts and
// a login item that is off; the hooks the program binds at start-up are left empty.
class SettingsFixture {
  public:
    SettingsFixture() {
        home = std::make_unique<TempHome>();
        QBAppDelegate::registerDefaults();
        refreshObservation = platform::NotificationCenter::defaultCenter().addObserver(
            QString(ZMDataModel::kItemsListShouldRefreshNotification), nullptr, nullptr,
            [this](const platform::Notification&) { ++refreshes; });
        StartAtLoginToggle::setLoginItemAccess({});
        HotKeyRecorderView::setGrabSuspension({});
    }
    ~SettingsFixture() {
        StartAtLoginToggle::setLoginItemAccess({});
        HotKeyRecorderView::setGrabSuspension({});
    }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Shows `window` and waits until it has the keyboard focus.
    static bool showActive(QWidget* window) {
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window, 5000);
    }

    // The child button of `root` with that text.
    template <class Button = QAbstractButton>
    static Button* buttonTitled(QWidget* root, const QString& text) {
        for (Button* button : root->findChildren<Button*>()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }

    std::unique_ptr<TempHome> home;
    platform::ObserverToken refreshObservation;
    int refreshes = 0;
};

}  // namespace quenbrook::test
