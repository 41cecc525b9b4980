#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace quenbrook {

// Compiles and runs a Hookmark script. Hookmark has no edition on this system and nothing here hosts
// its scripting, so by default every script fails; tests install a runner of their own.
class HookmarkScriptRunner {
  public:
    // The script's result, or none when it did not compile, did not run or returned nothing.
    using Runner = std::function<std::optional<QVariant>(const QString& source)>;

    // Any thread; blocks the caller for as long as the script runs.
    static std::optional<QVariant> run(const QString& source);
    // An empty runner restores the default.
    static void setRunner(Runner runner);
};

}  // namespace quenbrook
