#pragma once

#include <QString>

#include <functional>

namespace quenbrook {

// The maker's kit: version strings, launch counters, timing and the store opener.
class ZMKitUtils {
  public:
    static constexpr const char* kLaunchesKey = "Launches";
    static constexpr const char* kFeatureLaunchesKeyFormat = "Launches-%1";

    static QString shortVersionString();
    static QString versionString();
    static QString applicationName();

    // Adds one to "Launches". The executable calls it once at the top of main.
    static void countLaunch();
    static qint64 launches();
    // The feature's counter, incremented at most once per process.
    static qint64 launchesForFeature(const QString& feature);
    static void setLaunches(qint64 launches, const QString& feature);

    // Opens a product page of the store; on Linux the address is opened as given.
    static void openMacAppStoreForURL(const QString& address);

    // Runs the block once and returns the elapsed nanoseconds; with a name, also prints
    // "<name> executed in <n> ns" to the console.
    static qint64 nanosecsToExecute(const QString& name, const std::function<void()>& block);

    // Operating-system feature checks of the original platform; always true here.
    static bool isMavericks() { return true; }
    static bool isYosemite() { return true; }

    // Forgets which features were counted in this process; for tests that simulate a new process.
    static void resetFeatureCountsForTesting();
};

}  // namespace quenbrook
