#pragma once

#include "platform/desktop/StatusItemButton.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <memory>

class QSystemTrayIcon;

namespace quenbrook::platform {

class StatusNotifierItem;

// The program's tray icon. A click (no menu) is reported with `clicked`; the icon's frame is the
// one the tray reports, else a 1 x 1 rectangle where the last click on it was, and none without a
// tray. Panels do not say when the icon moves, so `moved` is reported when the frame differs at the
// next click and when the screens change.
class StatusItem : public QObject, public StatusItemButton {
    Q_OBJECT

  public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    // Shows the icon in the tray.
    void show();

    void setImage(const QIcon& image) override;
    QIcon image() const override { return image_; }
    void setAppearsDisabled(bool disabled) override;
    bool appearsDisabled() const override { return disabled_; }
    bool isVisible() const override;
    QRect frame() const override;
    // A new QSystemTrayIcon with the same picture, tool tip, visibility and clicks. Qt picks the tray
    // backend once per process, at the first tray icon: when that was XEmbed and a StatusNotifierItem
    // host came since, the icon goes on the session bus as a StatusNotifierItem of its own.
    bool remakeForHost(TrayHostSource::Protocol protocol) override;

    // The picture the tray shows now (the dimmed one while disabled).
    QIcon shownIcon() const;
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    // The icon's own StatusNotifierItem, while it has one.
    StatusNotifierItem* statusNotifierItem() const { return statusNotifierItem_.get(); }
    // Where the pointer was at the last click on the icon.
    QPoint clickPoint() const { return clickPoint_; }

  Q_SIGNALS:
    void clicked();
    void moved();

  private:
    void makeTray();
    void handleClick(const QPoint& at);
    void refresh();
    void screensChanged();

    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<StatusNotifierItem> statusNotifierItem_;
    QIcon image_;
    bool disabled_ = false;
    // Shown once it has a picture: a tray icon shown without one is refused by the tray (and Qt warns).
    bool wantsShown_ = false;
    QPoint clickPoint_;
    QRect lastFrame_;
};

}  // namespace quenbrook::platform
