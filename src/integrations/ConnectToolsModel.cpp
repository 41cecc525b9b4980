/*
 * Keeps two observable values current. The DEVONthink flag changes only through its setter, while
 * the Hookmark permission is asked for on a background queue and the answer is carried back to the
 * main queue before it is stored. Both setters drop an unchanged value, so repeated checks with
 * the same answer cause no signal. The item count stands apart: it is returned to the caller and
 * does not touch the flag.
 */
#include "integrations/ConnectToolsModel.h"

#include "integrations/AppInstallationChecker.h"
#include "integrations/AutomationPermission.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Predicate.h"

namespace quenbrook {

// A null `permission` is replaced here, so permission_ is never null and the background check can
// call it without a test.
ConnectToolsModel::ConnectToolsModel(std::shared_ptr<AutomationPermission> permission, QObject* parent)
    : QObject(parent),
      permission_(permission ? std::move(permission) : std::make_shared<UnavailableAutomationPermission>()),
      alive_(std::make_shared<bool>(true)) {}

// Blocks already queued on the main queue hold this flag only weakly. A false value or an expired
// pointer both tell them to leave the model alone.
ConnectToolsModel::~ConnectToolsModel() {
    *alive_ = false;
}

void ConnectToolsModel::setHasDEVONthinkItems(bool value) {
    if (hasDEVONthinkItems_ == value) {
        return;
    }
    hasDEVONthinkItems_ = value;
    Q_EMIT hasDEVONthinkItemsChanged();
}

void ConnectToolsModel::setHookmarkAccess(HookmarkAccess value) {
    if (hookmarkAccess_ == value) {
        return;
    }
    hookmarkAccess_ = value;
    Q_EMIT hookmarkAccessChanged();
}

ConnectToolsModel::HookmarkAccess ConnectToolsModel::accessForStatus(int status) {
    switch (status) {
        case AutomationPermission::kPermitted:
            return HookmarkAccess::granted;
        case AutomationPermission::kWouldRequireUserConsent:
            return HookmarkAccess::notDetermined;
        case AutomationPermission::kNotPermitted:
            return HookmarkAccess::denied;
        default:
            return HookmarkAccess::unknown;
    }
}

void ConnectToolsModel::checkHookmarkAccess(bool prompt) {
    const std::optional<QString> identifier = AppInstallationChecker::installedHookmarkBundleIdentifier();
    if (!identifier) {
        return;
    }
    // The worker takes its own share of the permission object because the model may be destroyed
    // while the question is pending. `this` is only passed along and is not used before the
    // liveness test.
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<AutomationPermission> permission = permission_;
    platform::DispatchQueue::global(platform::DispatchQueue::Priority::High)
        .async([this, alive, permission, bundle = *identifier, prompt] {
            const HookmarkAccess access = accessForStatus(permission->determinePermission(bundle, prompt));
            platform::DispatchQueue::main().async([this, alive, access] {
                const auto isAlive = alive.lock();
                if (isAlive && *isAlive) {
                    setHookmarkAccess(access);
                }
            });
        });
}

int ConnectToolsModel::countDEVONthinkItems(ZMDataModel* dataModel) {
    ZMDataModel* model = dataModel ? dataModel : ZMDataModel::sharedDataModel();
    if (!model || !model->uiContext()) {
        return 0;
    }
    // Stays 0 if the fetch fails; the block is waited for, which is why it may write to this local
    // by reference.
    int count = 0;
    model->performAndWaitInContext(
        model->uiContext(), [&count](ZMDataModel*, platform::ManagedObjectContext* context) {
            platform::Error error;
            const int result =
                context->count(FileItem::requestAllWithPredicate(platform::Predicate::beginsWith(
                                   FileItemAttributes::sourceApplicationName(), QStringLiteral("devonthink"),
                                   platform::Predicate::CaseInsensitive)),
                               &error);
            count = error.isNull() && result > 0 ? result : 0;
        });
    return count;
}

}  // namespace quenbrook
