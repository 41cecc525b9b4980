#pragma once

#include "platform/desktop/HotKeyTable.h"
#include "platform/foundation/ObserverToken.h"

#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QKeySequence;
class QKeySequenceEdit;

namespace quenbrook {

// The recorder of the global hot key, tied to "Hot Key": shows the stored combination with this
// desktop's names ("Super+Z"), records one combination (with Ctrl, Alt or Super, or a function key
// alone) and stores it in the stored form, and its clear button removes the key. While it has the
// focus the global grab is let go, so that pressing the current hot key is recorded instead of
// toggling the main window. Changes made elsewhere show at once. Main thread only.
class HotKeyRecorderView : public QWidget {
    Q_OBJECT

  public:
    // How the recorder lets go of the global grab and takes it back; bound at start-up (the status
    // item's grab), empty in runs without one.
    struct GrabSuspension {
        std::function<void()> suspend;
        std::function<void()> resume;
    };
    static void setGrabSuspension(GrabSuspension suspension);

    explicit HotKeyRecorderView(QWidget* parent = nullptr);
    ~HotKeyRecorderView() override;

    // Whether a recorded combination may become the hot key.
    static bool isAcceptable(const platform::HotKeyCombination& combination);

    QKeySequenceEdit* editor() const { return editor_; }
    // The text the recorder shows.
    QString shownText() const;
    bool suspendsGrab() const { return suspended_; }

  Q_SIGNALS:
    // A combination the user recorded and that was stored (also when it was stored already).
    void recorded(const QVariantMap& stored);

  private:
    void sequenceChanged();
    void settle();
    void showStored();
    void show(const std::optional<platform::HotKeyCombination>& combination);
    void focusMoved();

    QKeySequenceEdit* editor_ = nullptr;
    QString shown_;
    bool updating_ = false;
    bool settlePending_ = false;
    bool suspended_ = false;
    platform::ObserverToken observation_;
};

}  // namespace quenbrook
