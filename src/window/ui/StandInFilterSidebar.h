#pragma once

#include "filters/FilterActions.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace quenbrook {

class Filter;
class StandInFilterManagerWrapper;

// STAND-IN for the filter sidebar until it lands: a 44 px column of tiles, All Files first, then the
// filters in order, the selected one highlighted. A click selects; the keys it leaves alone (arrows,
// digits) reach the window, which walks the filters with them.
class StandInFilterSidebar : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTileSize = 32;
    static constexpr int kTileSpacing = 6;

    StandInFilterSidebar(StandInFilterManagerWrapper* filters, std::function<void(Filter*)> selectFilter,
                         QWidget* parent = nullptr);
    ~StandInFilterSidebar() override;

    void setFilterActions(std::optional<FilterActions> actions) { filterActions_ = std::move(actions); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QRect tileRect(int row) const;

    StandInFilterManagerWrapper* filters_;
    std::function<void(Filter*)> selectFilter_;
    std::optional<FilterActions> filterActions_;
};

}  // namespace quenbrook
