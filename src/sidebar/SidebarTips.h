#pragma once

#include <QRect>

#include <functional>
#include <memory>

namespace quenbrook {

// What the filter sidebar needs of the feature tips: whether the filters tip may show now (tips
// allowed and the filters tip the current one of the group), a call when either changes, marking the
// tip done when a filter was chosen, and showing the tip beside the column. The tips side binds the
// program's one at start-up; until then none shows. Main thread only.
// In the program: ProgramSidebarTips (shell/ui/SidebarTipsBinding.cpp) and NoTips (sidebar/SidebarTips.cpp).
class SidebarTips {
  public:
    virtual ~SidebarTips() = default;

    virtual bool allowsTips() const = 0;
    virtual bool isFiltersTipCurrent() const = 0;
    // Called whenever `allowsTips` or the current tip may have changed; empty removes it.
    virtual void setChangeHandler(std::function<void()> handler) = 0;
    // The filters tip was acted on (a filter, or All Files, was chosen).
    virtual void invalidateFiltersTip() = 0;
    // Shows the tip with its arrow on the right edge of `columnRect` (global), or hides it.
    virtual void showFiltersTip(const QRect& columnRect) = 0;
    virtual void hideFiltersTip() = 0;

    // The program's tips; a binding that never shows a tip until one is set.
    static std::shared_ptr<SidebarTips> shared();
    static void setShared(std::shared_ptr<SidebarTips> tips);
};

}  // namespace quenbrook
