#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace quenbrook {

// The maker's kit: version strings and launch counters.
class ZMKitUtils {
  public:
    static QString shortVersionString();
    static QString versionString();
    static QString applicationName();

    // Adds one to "Launches". The executable calls it once at the top of main.
    static void countLaunch();
    static qint64 launches();
    // The feature's counter, incremented at most once per process.
    static qint64 launchesForFeature(const QString& feature);
    static void setLaunches(qint64 launches, const QString& feature);

    // Forgets which features were counted in this process; for tests that simulate a new process.
    static void resetFeatureCountsForTesting();

    // Shows `text` in a small transient read-only popup beside `rect` of `view` (its whole rectangle
    // when `rect` is null), on the given side. The popup closes at the next click anywhere and
    // deletes itself; it is returned for callers that want to follow it. Defined with the widgets
    // (src/kit/ui), so only widget code may call it.
    static QWidget* displayPopoverWithText(const QString& text, QWidget* view, Qt::Edge edge,
                                           const QRect& rect);
};

}  // namespace quenbrook
