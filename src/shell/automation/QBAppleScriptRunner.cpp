/*
 * Loads a script template, fills in its placeholders and reports the run as failed. The factory
 * functions return a shared runner or null. executeWithParameters records the error, queues the
 * failure block on the main queue and returns false. The template is constant and read without a
 * lock, while the blocks, result and error are guarded by the mutex.
 */
#include "shell/automation/QBAppleScriptRunner.h"

#include "kit/logging/Log.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace quenbrook {

QBAppleScriptRunner::QBAppleScriptRunner(QString scriptTemplate)
    : scriptTemplate_(std::move(scriptTemplate)) {}

std::shared_ptr<QBAppleScriptRunner> QBAppleScriptRunner::initWithAppleScriptNamed(const QString& name) {
    return initWithAppleScriptNamed(name, QString(kMainBundle));
}

std::shared_ptr<QBAppleScriptRunner> QBAppleScriptRunner::initWithAppleScriptNamed(const QString& name,
                                                                                   const QString& inBundle) {
    // With the default folder, the name "Example" gives ":/scripts/Example.applescriptTemplate".
    const QString path = QDir(inBundle).filePath(name + QLatin1Char('.') + QLatin1String(kTemplateType));
    QFile file(path);
    QString problem;
    QString text;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        // readAll returns whatever it could read, so a failure partway shows only in the file's
        // error state.
        if (file.error() != QFileDevice::NoError) {
            problem = file.errorString();
        } else {
            // Stateless makes a character cut off at the end of the file count as an error instead
            // of being held back for more input.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = decoder.decode(bytes);
            if (decoder.hasError()) {
                problem = QStringLiteral("not UTF-8 text");
            }
        }
    }
    if (!problem.isEmpty()) {
        QB_LOG_DEBUG(QString(kLoadErrorFormat).arg(path, problem));
        return nullptr;
    }
    // The constructor is private, so make_shared cannot be used here.
    std::shared_ptr<QBAppleScriptRunner> runner(new QBAppleScriptRunner(text));
    // A weak reference: a shared one would make the runner keep itself alive forever.
    runner->self_ = runner;
    return runner;
}

// "copy @1@ to @2@" with "a" and "b" gives "copy a to b". The closing "@" keeps "@1@" from
// matching inside "@10@". Placeholders without a parameter stay in the text, and surplus
// parameters have no effect.
QString QBAppleScriptRunner::filledScript(const QStringList& parameters) const {
    QString script = scriptTemplate_;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        script.replace(QString(kPlaceholderFormat).arg(i + 1), parameters.at(i));
    }
    return script;
}

bool QBAppleScriptRunner::executeWithParameters(const QStringList& parameters) {
    const QString script = filledScript(parameters);
    Q_UNUSED(script);
    // Nothing here can compile or run the script: report that as the script's error.
    Block block;
    {
        std::lock_guard lock(mutex_);
        errorInfo_ = QVariantMap{{QString(kErrorMessageKey), QString(kNotAvailableMessage)},
                                 {QString(kErrorNumberKey), kNotAvailableNumber}};
        // Copied under the lock but run outside it, so the block may call this runner's getters
        // and setters; the mutex is not recursive. The error is stored first, so the block can
        // read it.
        block = failureBlock_;
    }
    if (block) {
        // The queued task holds a shared pointer, which keeps the runner alive until the block has
        // run even if the caller lets go of it. The block itself gets a bare pointer and must not
        // keep it.
        platform::DispatchQueue::main().async([block, runner = self_.lock()] { block(runner.get()); });
    }
    return false;
}

// Returns a copy, so a later setter call does not affect the block the caller holds.
QBAppleScriptRunner::Block QBAppleScriptRunner::successBlock() const {
    std::lock_guard lock(mutex_);
    return successBlock_;
}

void QBAppleScriptRunner::setSuccessBlock(Block block) {
    std::lock_guard lock(mutex_);
    successBlock_ = std::move(block);
}

QBAppleScriptRunner::Block QBAppleScriptRunner::failureBlock() const {
    std::lock_guard lock(mutex_);
    return failureBlock_;
}

void QBAppleScriptRunner::setFailureBlock(Block block) {
    std::lock_guard lock(mutex_);
    failureBlock_ = std::move(block);
}

QVariant QBAppleScriptRunner::result() const {
    std::lock_guard lock(mutex_);
    return result_;
}

QVariantMap QBAppleScriptRunner::errorInfo() const {
    std::lock_guard lock(mutex_);
    return errorInfo_;
}

}  // namespace quenbrook
