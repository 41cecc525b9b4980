#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace quenbrook {

// Runs a script template shipped with the program after filling its numbered placeholders. This
// system has no AppleScript, so every run ends on the failure path with that reason.
class QBAppleScriptRunner {
  public:
    static constexpr const char* kTemplateType = "applescriptTemplate";
    static constexpr QLatin1StringView kMainBundle{":/scripts"};
    static constexpr QLatin1StringView kLoadErrorFormat{"Error loading script %1: %2"};
    static constexpr QLatin1StringView kPlaceholderFormat{"@%1@"};
    // Keys of `errorInfo`.
    static constexpr QLatin1StringView kErrorMessageKey{"message"};
    static constexpr QLatin1StringView kErrorNumberKey{"number"};
    static constexpr QLatin1StringView kNotAvailableMessage{"AppleScript is not available on this system."};
    static constexpr int kNotAvailableNumber = -1;

    using Block = std::function<void(QBAppleScriptRunner* runner)>;

    // The template "<name>.applescriptTemplate" in the bundle folder (the program's own resources by
    // default); null when it cannot be read.
    static std::shared_ptr<QBAppleScriptRunner> initWithAppleScriptNamed(const QString& name,
                                                                         const QString& inBundle);
    static std::shared_ptr<QBAppleScriptRunner> initWithAppleScriptNamed(const QString& name);

    // The template with the parameters filled in, in order: the first replaces every "@1@", then the
    // second every "@2@", and so on over the whole text.
    QString filledScript(const QStringList& parameters) const;
    // Fills and runs the template; true when the script ran without error. The success or failure
    // block then runs on the main queue with this runner.
    bool executeWithParameters(const QStringList& parameters);

    QString scriptTemplate() const { return scriptTemplate_; }
    Block successBlock() const;
    void setSuccessBlock(Block block);
    Block failureBlock() const;
    void setFailureBlock(Block block);
    QVariant result() const;
    QVariantMap errorInfo() const;

  private:
    explicit QBAppleScriptRunner(QString scriptTemplate);

    const QString scriptTemplate_;
    mutable std::mutex mutex_;  // the fields below are read and written from any thread
    Block successBlock_;
    Block failureBlock_;
    QVariant result_;
    QVariantMap errorInfo_;
    std::weak_ptr<QBAppleScriptRunner> self_;
};

}  // namespace quenbrook
