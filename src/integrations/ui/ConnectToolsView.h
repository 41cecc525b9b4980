#pragma once

#include "integrations/ConnectToolsContent.h"
#include "integrations/IntegrationRow.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace quenbrook {

class AutomationPermission;
class BrowserExtensionSuggestionManager;
class ConnectToolsModel;
class ZMDataModel;

// One row: icon, title and subtitle, then "Connected" or the row's action button.
class IntegrationRowView : public QWidget {
    Q_OBJECT
  public:
    explicit IntegrationRowView(IntegrationRow row, QWidget* parent = nullptr);
    const IntegrationRow& row() const { return row_; }

  private:
    IntegrationRow row_;
};

// The browsers with an extension and the outside applications installed here, each connected or
// offering its set-up action, in two titled cards; a footer when there is neither. Refreshes when
// shown and when the program becomes active; a connection registered meanwhile turns its row
// "Connected" at once.
class ConnectToolsView : public QWidget {
    Q_OBJECT
  public:
    // The manager is the shared one unless given; the model is the view's own.
    ConnectToolsView(QString analyticsContext, QWidget* parent = nullptr,
                     std::shared_ptr<AutomationPermission> permission = nullptr,
                     BrowserExtensionSuggestionManager* extensions = nullptr,
                     ZMDataModel* dataModel = nullptr);
    ~ConnectToolsView() override;

    ConnectToolsModel* model() const { return model_; }
    const ConnectToolsContent& content() const { return *content_; }

    // Re-reads the DEVONthink items, the Hookmark permission and the Safari extension state.
    void refresh();
    // The program became active again (the main window's debounced activation calls it too).
    void applicationDidBecomeActive();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void scheduleRebuild();
    QWidget* card(const QList<IntegrationRow>& rows);

    ConnectToolsModel* model_;
    std::unique_ptr<ConnectToolsContent> content_;
    QPointer<BrowserExtensionSuggestionManager> extensions_;
    QVBoxLayout* layout_;
    bool rebuildPending_ = false;
};

}  // namespace quenbrook
