/*
 * Turns start at login on and off through a login item service, and replaces the legacy launcher's
 * autostart entry with the program's own. The service holds the state: the getter asks it each
 * time and the setter notifies after asking it to change, so nothing is cached here. The migration
 * is split into a pure decision taken from two inputs and a static step that carries it out on the
 * service it is given. The default entry passes an argument that a later launch looks for among
 * its own.
 */
#include "shell/StartAtLoginController.h"

#include "kit/logging/Log.h"

#include <QCoreApplication>
#include <QFile>

namespace quenbrook {

namespace {

std::function<void()>& approvalOpener() {
    static std::function<void()> opener;
    return opener;
}

// Builds the same file name as isLegacyJobEnabled, the label plus .desktop. Change both together,
// or the migration would test one entry and delete another.
QString legacyEntryPath() {
    return platform::AutostartLoginItemService::autostartDirectory() + QLatin1Char('/') +
           QString(StartAtLoginController::kLegacyLabel) + QStringLiteral(".desktop");
}

}  // namespace

std::shared_ptr<platform::LoginItemService> StartAtLoginController::defaultService() {
    QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty()) {
        program = QStringLiteral("quenbrook");
    }
    return std::make_shared<platform::AutostartLoginItemService>(
        kMainDesktopId, QStringLiteral("Quenbrook"), QStringList{program, QString(kLoginLaunchArgument)});
}

// A null service is replaced by the autostart one, so the other methods use service_ without a
// check.
StartAtLoginController::StartAtLoginController(std::shared_ptr<platform::LoginItemService> service,
                                               QObject* parent)
    : QObject(parent), service_(service ? std::move(service) : defaultService()) {}

QString StartAtLoginController::statusText(long status) {
    switch (status) {
        case platform::LoginItemService::NotRegistered:
            return QStringLiteral("not registered");
        case platform::LoginItemService::Enabled:
            return QStringLiteral("enabled");
        case platform::LoginItemService::RequiresApproval:
            return QStringLiteral("requires approval");
        case platform::LoginItemService::NotFound:
            return QStringLiteral("not found");
        default:
            return QStringLiteral("unknown (%1)").arg(status);
    }
}

bool StartAtLoginController::startAtLogin() const {
    // An item still waiting for approval reads as off.
    return service_->status() == platform::LoginItemService::Enabled;
}

void StartAtLoginController::setStartAtLogin(bool on) {
    platform::Error error;
    if (on) {
        if (!service_->registerItem(&error)) {
            QB_LOG_ERROR(
                QStringLiteral("Couldn't register Quenbrook as a login item: %1").arg(error.message));
        }
        // Asked whatever registerItem returned, since approval shows only in the status.
        if (service_->status() == platform::LoginItemService::RequiresApproval) {
            QB_LOG_INFO(
                QStringLiteral("Quenbrook login item requires approval, opening Login Items settings"));
            if (approvalOpener()) {
                approvalOpener()();
            }
        }
    } else if (service_->status() != platform::LoginItemService::NotRegistered) {
        // Reached only when there is something to unregister, so turning off twice makes no second
        // call.
        if (!service_->unregisterItem(&error)) {
            QB_LOG_ERROR(
                QStringLiteral("Couldn't unregister Quenbrook as a login item: %1").arg(error.message));
        }
    }
    QB_LOG_INFO(QStringLiteral("Start at login %1, login item is now %2")
                    .arg(on ? QStringLiteral("turned on") : QStringLiteral("turned off"),
                         statusText(service_->status())));
    // Sent after a failure too, so a bound switch reads the real status again.
    Q_EMIT startAtLoginChanged();
}

StartAtLoginController::Migration StartAtLoginController::migrationForLegacyJobEnabled(bool legacyJobEnabled,
                                                                                       long mainAppStatus) {
    if (!legacyJobEnabled) {
        return MigrationNone;
    }
    // An item waiting for approval counts as registered already, so only the legacy entry has to
    // go. With the legacy job enabled and the status NotRegistered or NotFound, the result is
    // MigrationRegisterThenDisableLegacy.
    if (mainAppStatus == platform::LoginItemService::Enabled ||
        mainAppStatus == platform::LoginItemService::RequiresApproval) {
        return MigrationDisableLegacy;
    }
    return MigrationRegisterThenDisableLegacy;
}

bool StartAtLoginController::isLegacyJobEnabled() {
    return platform::AutostartLoginItemService::isEntryEnabled(QString(kLegacyLabel) +
                                                               QStringLiteral(".desktop"));
}

void StartAtLoginController::migrateLegacyLoginItemIfNeeded(platform::LoginItemService& service) {
    const Migration migration = migrationForLegacyJobEnabled(isLegacyJobEnabled(), service.status());
    if (migration == MigrationNone) {
        return;
    }
    const QString label = QString(kLegacyLabel);
    QB_LOG_INFO(QStringLiteral("Migrating legacy login item %1, Quenbrook login item is %2")
                    .arg(label, statusText(service.status())));
    if (migration == MigrationRegisterThenDisableLegacy) {
        platform::Error error;
        if (!service.registerItem(&error)) {
            QB_LOG_ERROR(
                QStringLiteral("Couldn't register Quenbrook as a login item: %1").arg(error.message));
        }
    }
    QFile legacy(legacyEntryPath());
    // A file that is already gone is no failure; only a removal that fails is logged.
    if (legacy.exists() && !legacy.remove()) {
        QB_LOG_ERROR(QStringLiteral("Couldn't disable legacy login item %1").arg(label));
    }
    QB_LOG_INFO(QStringLiteral("Legacy login item migration done, Quenbrook login item is %1")
                    .arg(statusText(service.status())));
}

bool StartAtLoginController::isLaunchedAsLoginItemEvent(const QStringList& arguments) {
    // Matches a whole argument, so --login-launch=1 would not count.
    return arguments.contains(QString(kLoginLaunchArgument));
}

void StartAtLoginController::setApprovalSettingsOpener(std::function<void()> opener) {
    approvalOpener() = std::move(opener);
}

}  // namespace quenbrook
