/*
 * Reads and edits the index settings, stored as rows that pair a type with a value, and turns them
 * into plain maps, lists or a QBIndexSettings for other code. Methods with a context parameter
 * work on the context given. The readers without one get theirs from a perform call or a new child
 * context and return plain values, so no row pointer leaves its context. Two methods announce
 * changes by notification, one with the rules attached, and others repair stored rows.
 */
#include "kit/StringUtils.h"
#include "kit/logging/Log.h"
#include "model/IndexSettings.h"
#include "model/QBIndexSettings.h"
#include "model/TrackingConstants.h"
#include "model/ZMDataModel.h"
#include "platform/desktop/UserDirectories.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <QDir>

namespace quenbrook {

using platform::ManagedObjectContext;

namespace {

std::vector<IndexSettings*> asRows(const std::vector<platform::ManagedObject*>& objects) {
    std::vector<IndexSettings*> rows;
    rows.reserve(objects.size());
    for (platform::ManagedObject* object : objects) {
        // Objects of another class, and null pointers, fail the cast and are dropped, so the
        // result can be shorter than the input; the order is kept.
        if (auto* row = dynamic_cast<IndexSettings*>(object)) {
            rows.push_back(row);
        }
    }
    return rows;
}

}  // namespace

// Does not look for an existing row, so the same type and value given twice make two rows. Returns
// null when no row could be inserted.
IndexSettings* ZMDataModel::insertSettingType(qint32 type, const QString& withValue, Context* moc) {
    IndexSettings* row = IndexSettings::insertInManagedObjectContext(moc);
    if (row) {
        row->setTypeValue(type);
        row->setValue(withValue);
    }
    return row;
}

std::vector<IndexSettings*> ZMDataModel::insertSettingsOfType(qint32 type, const QStringList& withValues,
                                                              Context* moc) {
    std::vector<IndexSettings*> rows;
    rows.reserve(withValues.size());
    for (const QString& value : withValues) {
        // Failed inserts leave no gap: if the second of three values fails, rows[1] belongs to the
        // third, so results must not be paired with withValues by index.
        if (IndexSettings* row = insertSettingType(type, value, moc)) {
            rows.push_back(row);
        }
    }
    return rows;
}

std::vector<IndexSettings*> ZMDataModel::watchedFoldersInMOC(Context* moc) {
    return asRows(executeFetchRequest(
        IndexSettings::requestAllWhere(IndexSettingsAttributes::type(), IndexSettingsTypeWatchedFolder),
        moc));
}

QVariantMap ZMDataModel::allWatchedFoldersWithBooksmarks() {
    QVariantMap folders;
    performBlockAndWait([&folders](ZMDataModel* model, Context* moc) {
        for (IndexSettings* row : model->watchedFoldersInMOC(moc)) {
            const QString value = row->value();
            // A null QString compares equal to an empty one, so without this test such a row would
            // be filed under the empty key.
            if (value.isNull()) {
                continue;
            }
            const QByteArray data = row->bookmark();
            // A folder without a bookmark stays in the map, marked by nullBookmark(). Two rows
            // with the same value share one key, and the later one wins.
            folders.insert(value, data.isNull() ? IndexSettings::nullBookmark() : QVariant(data));
        }
    });
    return folders;
}

QVariantList ZMDataModel::indexSettingsAsDictionaries() {
    QVariantList rules;
    // The block fills a local by reference, which is sound only because this call waits for it to
    // finish.
    performBlockOnUIAndWait([&rules](ZMDataModel* model, Context* moc) {
        for (IndexSettings* row : asRows(model->executeFetchRequest(IndexSettings::requestAll(), moc))) {
            if (const std::optional<QVariantMap> rule = row->dictionaryIndexSettings()) {
                rules.append(*rule);
            }
        }
    });
    return rules;
}

QBIndexSettings ZMDataModel::indexSettingsObjectFromMOC(Context* moc) {
    QBIndexSettings settings;
    if (!moc) {
        return settings;
    }
    // The rows are fetched and read inside the context's own block; only the copied values in
    // settings outlast it.
    moc->performAndWait([&] {
        for (IndexSettings* row : asRows(executeFetchRequest(IndexSettings::requestAll(), moc))) {
            const QString value = row->value();
            if (value.isNull()) {
                QB_LOG_DEBUG(QStringLiteral("ERROR: nil value for index setting: %1")
                                 .arg(row->objectID().uriRepresentation()));
                continue;
            }
            settings.addValue(value, row->typeValue());
        }
    });
    return settings;
}

QBIndexSettings ZMDataModel::indexSettingsObject() {
    const ContextPtr child = newChildContext();
    return indexSettingsObjectFromMOC(child.get());
}

void ZMDataModel::postNotificationForMonitorsWithIndexSettings() {
    // Collected before posting, so observers receive a finished snapshot of the rules.
    const QVariantList rules = indexSettingsAsDictionaries();
    platform::NotificationCenter::defaultCenter().post(
        QString(kMonitorsShouldUpdateFromIndexSettingsNotification), this,
        {{QString(kRulesUserInfoKey), rules}});
}

void ZMDataModel::postIndexSettingsChangedNotification() {
    platform::NotificationCenter::defaultCenter().post(QString(kIndexSettingsChangedNotification));
}

void ZMDataModel::refreshBookmarkForURL(const QUrl& url) {
    // The URL is captured by value because this call, unlike the AndWait ones, does not hold the
    // caller until the block has run.
    performBlock([url](ZMDataModel* model, Context* moc) {
        // Compared as paths, so a folder URL written with a trailing "/" still finds its row.
        const QString path = QDir::cleanPath(url.toLocalFile());
        for (IndexSettings* row : model->watchedFoldersInMOC(moc)) {
            if (QDir::cleanPath(row->pathURL().toLocalFile()) == path) {
                row->addSecureBookmarkForURL(url);
                // At most one row, the first match, gets the new bookmark.
                break;
            }
        }
        model->saveChildContext(model->childContext(), true, [path = url.toLocalFile()] {
            QB_LOG_DEBUG(QStringLiteral("Refreshed bookmark for path: %1").arg(path));
        });
    });
}

void ZMDataModel::addSystemApplicationsIfNeededWithMOC(Context* moc) {
    // The installed desktop entries stand for "/Applications", the user's own for its companion;
    // both are compared in the form the rows store them.
    const QString installed = QString(platform::UserDirectories::kApplicationsFolder);
    const QString companion = QString(platform::UserDirectories::kSystemApplicationsFolder);
    bool hasInstalled = false;
    bool hasCompanion = false;
    for (IndexSettings* row : watchedFoldersInMOC(moc)) {
        const QString value = row->value();
        hasInstalled = hasInstalled || value == installed;
        hasCompanion = hasCompanion || value == companion;
    }
    // Acts only when the first folder is listed without its companion. With both, neither or the
    // companion alone, the rows stay as they are, so a user who dropped both folders does not get
    // one back.
    if (hasInstalled && !hasCompanion) {
        QB_LOG_DEBUG(QStringLiteral("Adding /System/Applications to path automatically"));
        addSystemApplicationsWithMOC(moc);
    }
}

void ZMDataModel::fixFullPathExcludes() {
    performBlockOnUIAndWait([](ZMDataModel* model, Context* moc) {
        const auto rows = asRows(model->executeFetchRequest(
            IndexSettings::requestAllWhere(IndexSettingsAttributes::type(), IndexSettingsTypeExcludedPath),
            moc));
        for (IndexSettings* row : rows) {
            const QString value = row->value();
            if (value.isNull()) {
                continue;
            }
            const QString abbreviated = stringByAbbreviatingWithTildeInPathWithRealHome(value);
            // With a home of /home/user, "/home/user/Music" is stored as "~/Music". A value the
            // abbreviation leaves alone is not written, so its row records no change.
            if (abbreviated != value) {
                row->setValue(abbreviated);
            }
        }
    });
}

}  // namespace quenbrook
