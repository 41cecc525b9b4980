/*
 * Holds the state of the onboarding sheet and carries its folder choices into the store. present()
 * resets everything and, for a new user, opens a child context; folder selection and removal then
 * change that context and userAddedFolders_ together. complete() saves the context and starts
 * monitoring, or starts it directly when there is no context. It leaves isPresented_ as it is, and
 * present() does nothing while that is true.
 */
#include "integrations/OnboardingSheetState.h"

#include "integrations/IntegrationsAnalytics.h"
#include "integrations/TipCenter.h"
#include "kit/SettingKeys.h"
#include "kit/StringUtils.h"
#include "kit/logging/QBDiagnosticLog.h"
#include "model/IndexSettings.h"
#include "model/ZMDataModel.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/WatchedFolderRules.h"

#include <QDir>

#include <algorithm>

namespace quenbrook {

namespace {

QString trueFalse(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Cleans the path as text, so "/home/a/Docs/" and "/home/a/x/../Docs" both become "/home/a/Docs".
// Symbolic links are not resolved.
QString standardizedPath(const QUrl& url) {
    return QDir::cleanPath(url.toLocalFile());
}

}  // namespace

OnboardingSheetState::OnboardingSheetState(TipCenter* tips, ZMDataModel* dataModel, QObject* parent)
    : QObject(parent), tips_(tips ? tips : &TipCenter::shared()), dataModel_(dataModel) {}

OnboardingSheetState::~OnboardingSheetState() = default;

OnboardingSheetState& OnboardingSheetState::shared() {
    static OnboardingSheetState* state = new OnboardingSheetState();  // lives until the process ends
    return *state;
}

// Looked up at each call and not cached, so the shared model may be created after this object.
ZMDataModel* OnboardingSheetState::dataModel() const {
    return dataModel_ ? dataModel_ : ZMDataModel::sharedDataModel();
}

// Like the other setters, stores the value before emitting, so a slot that reads the property sees
// the new state, and an equal value emits nothing.
void OnboardingSheetState::setIsPresented(bool value) {
    if (isPresented_ == value) {
        return;
    }
    isPresented_ = value;
    Q_EMIT isPresentedChanged();
}

void OnboardingSheetState::setFlow(Flow value) {
    if (flow_ == value) {
        return;
    }
    flow_ = value;
    Q_EMIT flowChanged();
}

void OnboardingSheetState::setStep(qint64 value) {
    if (step_ == value) {
        return;
    }
    step_ = value;
    Q_EMIT stepChanged();
}

void OnboardingSheetState::setAllowsTips(bool value) {
    if (allowsTips_ == value) {
        return;
    }
    allowsTips_ = value;
    Q_EMIT allowsTipsChanged();
}

void OnboardingSheetState::setIsReTriggered(bool value) {
    if (isReTriggered_ == value) {
        return;
    }
    isReTriggered_ = value;
    Q_EMIT isReTriggeredChanged();
}

void OnboardingSheetState::setUserAddedFolders(const QList<QUrl>& value) {
    if (userAddedFolders_ == value) {
        return;
    }
    userAddedFolders_ = value;
    Q_EMIT userAddedFoldersChanged();
}

void OnboardingSheetState::setMoc(ContextPtr value) {
    if (moc_ == value) {
        return;
    }
    moc_ = std::move(value);
    Q_EMIT mocChanged();
}

QString OnboardingSheetState::flowName(Flow flow) {
    return flow == Flow::whatsNew ? QStringLiteral("whatsNew") : QStringLiteral("newUser");
}

bool OnboardingSheetState::shouldShowWhatsNew() {
    return shouldShowWhatsNew(ZMDataModel::sharedDataModel());
}

// Only an installation with the upgrade origin qualifies, and only while the stored version is
// below kWhatsNewVersion. Raising that constant makes the sheet due again for those users.
bool OnboardingSheetState::shouldShowWhatsNew(ZMDataModel* model) {
    if (!model || model->installOrigin() != QBInstallOriginUpgradedFromV3) {
        return false;
    }
    return platform::UserDefaults::standard().get(kWhatsNewShownVersionKey) < kWhatsNewVersion;
}

QStringList OnboardingSheetState::watchedFolderPaths() {
    return watchedFolderPaths(ZMDataModel::sharedDataModel());
}

QStringList OnboardingSheetState::watchedFolderPaths(ZMDataModel* model) {
    if (!model) {
        return {};
    }
    QStringList paths = model->allWatchedFoldersWithBooksmarks().keys();
    // Sorting makes the result independent of the container's key order. The comparison is
    // case-sensitive, so "~/Zoo" comes before "~/apple".
    std::sort(paths.begin(), paths.end(),
              [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    return paths;
}

void OnboardingSheetState::present(Flow flow, bool reTriggered) {
    // A second request must not reset the step or replace the context, and with it the folders
    // chosen so far, while the sheet is up.
    if (isPresented_) {
        return;
    }
    setAllowsTips(false);
    QBDiagnosticLog::info(
        QString(kLogCategory),
        QStringLiteral("presented flow=%1 reTriggered=%2").arg(flowName(flow), trueFalse(reTriggered)));
    setFlow(flow);
    setStep(0);
    setIsReTriggered(reTriggered);
    setUserAddedFolders({});
    ZMDataModel* model = dataModel();
    // Only the new-user flow gets a context. For the other flow it is set to null, which makes
    // handleFolderSelection refuse folders and complete() skip the save.
    setMoc(flow == Flow::newUser && model ? model->newMainChildContext() : nullptr);
    // Comes last, so that whoever reacts to the sheet being presented finds the flow, step,
    // folders and context already reset.
    setIsPresented(true);
}

// Each URL ends in one of three ways: rejected with a message for the user, skipped silently
// because it is already covered, or added to both the context and userAddedFolders_. Without a
// context or model the whole request yields a single message.
OnboardingSheetState::FolderSelectionResult OnboardingSheetState::handleFolderSelection(
    const QList<QUrl>& urls) {
    FolderSelectionResult result;
    ZMDataModel* model = dataModel();
    if (!moc_ || !model) {
        result.rejected.append(QString(kNoContextMessage));
        return result;
    }
    const QString home = realHomeDirectory();
    for (const QUrl& url : urls) {
        const QString path = url.toLocalFile();
        const QString abbreviated = stringByAbbreviatingWithTildeInPathWithRealHome(path);
        if (const auto rejection = WatchedFolderRules::rejectionForPath(path, home)) {
            result.rejected.append(rejection->message);
            IntegrationsAnalytics::trackEvent(QString(kFolderRejectedEvent), QString(),
                                              QVariantMap{{QString(kReasonProperty), rejection->reason}});
            continue;
        }
        const QStringList watched = watchedFolderPaths(model);
        if (watched.contains(abbreviated)) {
            continue;
        }
        const QString standardized = standardizedPath(url);
        // Compares cleaned paths, so the same folder given once with and once without a trailing
        // slash is not added twice. Folders added earlier in this same call count too.
        const bool alreadyChosen =
            std::any_of(userAddedFolders_.begin(), userAddedFolders_.end(),
                        [&](const QUrl& added) { return standardizedPath(added) == standardized; });
        if (alreadyChosen) {
            continue;
        }
        QStringList candidates = watched;
        for (const QUrl& added : std::as_const(userAddedFolders_)) {
            candidates.append(stringByAbbreviatingWithTildeInPathWithRealHome(added.toLocalFile()));
        }
        // The added slash limits the match to whole folder names: with "~/Docs" listed,
        // "~/Docs/Work" is nested but "~/Docs2" is not. The test runs one way, so a parent of a
        // listed folder is still added.
        const bool nested = std::any_of(candidates.begin(), candidates.end(), [&](const QString& candidate) {
            return abbreviated.startsWith(candidate + QLatin1Char('/'));
        });
        if (nested) {
            continue;
        }
        model->performAndWaitInContext(moc_, [&](ZMDataModel* dm, platform::ManagedObjectContext* context) {
            if (IndexSettings* row = dm->insertSettingType(0, abbreviated, context)) {
                row->addSecureBookmarkForURL(url);
            }
        });
        // Works on a copy because the setter compares with the current list; appending in place
        // would change the list without a signal.
        QList<QUrl> folders = userAddedFolders_;
        folders.append(url);
        setUserAddedFolders(folders);
        ++result.added;
    }
    const qsizetype requested = urls.size();
    const qsizetype rejected = result.rejected.size();
    // Skipped folders are not counted in the loop but derived: 5 requested, 2 added and 1 rejected
    // leave 2 skipped.
    QBDiagnosticLog::info(QString(kLogCategory),
                          QStringLiteral("folderSelection requested=%1 added=%2 rejected=%3 skipped=%4")
                              .arg(requested)
                              .arg(result.added)
                              .arg(rejected)
                              .arg(requested - result.added - rejected));
    return result;
}

// `index` is a position in userAddedFolders_; one outside the list is ignored.
void OnboardingSheetState::removeUserAddedFolder(int index) {
    ZMDataModel* model = dataModel();
    if (!moc_ || !model || index < 0 || index >= userAddedFolders_.size()) {
        return;
    }
    const QString abbreviated =
        stringByAbbreviatingWithTildeInPathWithRealHome(userAddedFolders_.at(index).toLocalFile());
    model->performAndWaitInContext(moc_, [&](ZMDataModel* dm, platform::ManagedObjectContext* context) {
        for (IndexSettings* row : dm->watchedFoldersInMOC(context)) {
            // Rows have no link to the list, so the match is by the same abbreviated path that was
            // stored at insertion. Only the first match is deleted.
            if (row->value() == abbreviated) {
                context->deleteObject(row);
                break;
            }
        }
    });
    QList<QUrl> folders = userAddedFolders_;
    folders.removeAt(index);
    setUserAddedFolders(folders);
}

// Monitoring starts only after the chosen folders have been saved. If there is no model, neither
// callback runs.
void OnboardingSheetState::complete(std::function<void()> saved,
                                    std::function<void(const platform::Error&)> failed) {
    QBDiagnosticLog::info(QString(kLogCategory),
                          QStringLiteral("completeRequested reTriggered=%1 addedFolders=%2 hasContext=%3")
                              .arg(trueFalse(isReTriggered_))
                              .arg(userAddedFolders_.size())
                              .arg(trueFalse(moc_ != nullptr)));
    ZMDataModel* model = dataModel();
    if (!model) {
        return;
    }
    if (moc_) {
        model->saveContextToPersistentStore(
            moc_,
            [model, saved = std::move(saved)] {
                model->completeOnboardingAndStartMonitoring();
                if (saved) {
                    saved();
                }
            },
            [failed = std::move(failed)](const platform::Error& error) {
                if (failed) {
                    failed(error);
                }
            });
    } else {
        // With no context there is nothing to save, so `saved` runs before complete() returns.
        model->completeOnboardingAndStartMonitoring();
        if (saved) {
            saved();
        }
    }
}

}  // namespace quenbrook
