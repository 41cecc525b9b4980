/*
 * Turns a captured page into a stored item. addPage prepares the icon on the calling thread, then
 * does the rest in a block on the data model: find or make the item, fill it, update its filter
 * memberships and ask for a save. Once saved, the save's callback posts the refresh notification
 * and sends the caller's completion to the main queue. A page that was not found before also
 * triggers the callback given at construction.
 */
#include "tracking/WebPageCapture.h"

#include "kit/logging/Log.h"
#include "model/FileItem.h"
#include "model/ZMDataModel.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Clock.h"
#include "platform/store/ManagedObjectContext.h"
#include "tracking/FaviconProvider.h"
#include "tracking/QBItemsManagerSupport.h"

namespace quenbrook {

using platform::DispatchQueue;
using platform::ManagedObjectContext;

WebPageCapture::WebPageCapture(std::function<ZMDataModel*()> dataModel,
                               std::shared_ptr<FaviconProvider> favicons, std::function<void()> afterNewPage)
    : dataModel_(std::move(dataModel)),
      favicons_(std::move(favicons)),
      afterNewPage_(std::move(afterNewPage)) {}

void WebPageCapture::addPage(const QString& url, const QString& title,
                             const std::optional<QByteArray>& faviconData,
                             const QString& sourceApplicationName, const QString& diagnosticID,
                             Completion completion) const {
    const bool faviconGiven = faviconData.has_value();
    std::optional<QByteArray> favicon;
    if (faviconData) {
        favicon = favicons_->storableIconData(*faviconData);
    }
    // The block copies what it needs, afterNewPage_ included, and does not hold this, so it can
    // still run after the capture object is gone.
    dataModel_()->performBlock([afterNewPage = afterNewPage_, url, title, favicon, faviconGiven,
                                sourceApplicationName, diagnosticID, completion = std::move(completion)](
                                   ZMDataModel* model, ManagedObjectContext* moc) mutable {
        FileItem* item = nullptr;
        // An empty address equals no stored one (and must not find the items that have none).
        if (!url.isEmpty()) {
            platform::FetchRequest request = FileItem::requestAllWhere(FileItemAttributes::sourceURL(), url);
            // One match is enough, as one item is updated.
            request.fetchLimit = 1;
            const std::vector<FileItem*> found =
                items_support::asFileItems(model->executeFetchRequest(request, moc));
            item = found.empty() ? nullptr : found.front();
        }
        // Noted before a new item is made below; afterwards item is set in both cases and could no
        // longer tell an update from an addition.
        const bool existing = item != nullptr;
        if (item) {
            item->setModDate(platform::Clock::now());
            // An empty title leaves the stored name of a known page as it was.
            if (!title.isEmpty()) {
                item->setUrlTitle(title);
                item->setFilename(title);
            }
        } else {
            item = FileItem::fileItemWithURLString(url, title, moc);
            if (!item) {
                return;
            }
        }
        if (favicon) {
            item->setFaviconData(*favicon);
        }
        if (!sourceApplicationName.isEmpty()) {
            item->setSourceApplicationName(sourceApplicationName);
        }
        model->updateFilterMembershipsForFileItem(item, model->activeFiltersInMOC(moc));
        QB_LOG_DEBUG(QStringLiteral("[Capture] request=%1 persistenceStarted existing=%2 hasFavicon=%3")
                         .arg(diagnosticID)
                         .arg(existing ? 1 : 0)
                         .arg(faviconGiven ? 1 : 0));
        model->saveContextToPersistentStore(
            moc->shared_from_this(), diagnosticID, [diagnosticID, completion = std::move(completion)] {
                QB_LOG_INFO(QStringLiteral("[Capture] request=%1 persisted").arg(diagnosticID));
                items_support::postRefreshNotification();
                if (completion) {
                    DispatchQueue::main().async(completion);
                }
            });
        // Reached once the save has been asked for; its callback may still be outstanding.
        if (!existing && afterNewPage) {
            afterNewPage();
        }
    });
}

}  // namespace quenbrook
