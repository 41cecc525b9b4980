#pragma once

#include <QObject>

namespace quenbrook {

// Says in the log, as an error that names the keys and the windows' objects, whenever a key press
// matches two shortcuts of one window at once: Qt then runs neither of them, so such a key is dead
// for the user. Watches every object of the application from one event filter. Main thread.
class AmbiguousShortcutReporter : public QObject {
    Q_OBJECT

  public:
    // Installs one reporter on the running application, once.
    static void install();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};

}  // namespace quenbrook
