#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quenbrook {

class FaviconProvider;
class ZMDataModel;

// Stores the web pages the browser extensions, scripts and the Add URL window capture: an item with
// exactly the page's address is updated and moved to the top, otherwise one is made; its favicon is
// kept at the size the list draws. Any thread; the work runs on the data model's shared child context.
class WebPageCapture {
  public:
    using Completion = std::function<void()>;

    // `afterNewPage` runs on the context's queue after a page new to the store was added (the size
    // limit may be passed); it must check itself that its owner still stands.
    WebPageCapture(std::function<ZMDataModel*()> dataModel, std::shared_ptr<FaviconProvider> favicons,
                   std::function<void()> afterNewPage);

    // The completion runs on the main queue after the save. `diagnosticID` names the request in the log.
    void addPage(const QString& url, const QString& title, const std::optional<QByteArray>& faviconData,
                 const QString& sourceApplicationName, const QString& diagnosticID,
                 Completion completion) const;

  private:
    std::function<ZMDataModel*()> dataModel_;
    std::shared_ptr<FaviconProvider> favicons_;
    std::function<void()> afterNewPage_;
};

}  // namespace quenbrook
