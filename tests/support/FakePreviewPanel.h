// The shared preview panel as the windows and the items table see it: visibility, the data source a
// controller hands it, and how often it was shown, closed and reloaded.
#pragma once

#include "items/PreviewPanel.h"

namespace quenbrook::test {

class FakePreviewPanel : public PreviewPanel {
  public:
    bool isVisible() const override { return visible; }
    void show() override {
        visible = true;
        ++shows;
    }
    void close() override {
        visible = false;
        ++closes;
    }
    void reload() override { ++reloads; }
    void setDataSource(PreviewPanelDataSource* source) override { dataSource_ = source; }
    PreviewPanelDataSource* dataSource() const override { return dataSource_; }

    bool visible = false;
    int shows = 0;
    int closes = 0;
    int reloads = 0;

  private:
    PreviewPanelDataSource* dataSource_ = nullptr;
};

}  // namespace quenbrook::test
