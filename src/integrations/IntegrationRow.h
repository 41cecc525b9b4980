#pragma once

#include <QIcon>
#include <QString>

#include <functional>

namespace quenbrook {

// One row of the connect-tools view: a browser or an outside application, connected or offering the
// action that sets it up.
struct IntegrationRow {
    QIcon icon;  // null: the generic application symbol is drawn
    QString title;
    QString subtitle;
    bool isConnected = false;
    QString actionTitle;
    std::function<void()> action;
};

}  // namespace quenbrook
