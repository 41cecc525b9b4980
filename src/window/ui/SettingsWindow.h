#pragma once

#include <QWidget>

namespace quenbrook {

class QBSettingsView;

// The settings window: a title and a close button, a fixed 500 by 450 content. Escape and Ctrl+.
// close it like the close button; closing hides it and keeps it (and its tab) for the next show.
class SettingsWindow : public QWidget {
    Q_OBJECT

  public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    QBSettingsView* settingsView() const { return view_; }
    // The cancel operation: closes the window.
    void cancelOperation();

  Q_SIGNALS:
    // The window went off screen (closed by any means); it no longer counts among the shown windows.
    void hidden();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QBSettingsView* view_ = nullptr;
};

}  // namespace quenbrook
