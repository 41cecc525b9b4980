/*
 * Keeps the one shared tips object, starting with an implementation that does nothing, so callers
 * of `shared` needn't check for null.
 */
#include "sidebar/SidebarTips.h"

namespace quenbrook {

namespace {

class NoTips : public SidebarTips {
  public:
    bool allowsTips() const override { return false; }
    bool isFiltersTipCurrent() const override { return false; }
    void setChangeHandler(std::function<void()>) override {}
    void invalidateFiltersTip() override {}
    void showFiltersTip(const QRect&) override {}
    void hideFiltersTip() override {}
};

std::shared_ptr<SidebarTips>& slot() {
    static std::shared_ptr<SidebarTips> tips = std::make_shared<NoTips>();
    return tips;
}

}  // namespace

std::shared_ptr<SidebarTips> SidebarTips::shared() {
    return slot();
}

void SidebarTips::setShared(std::shared_ptr<SidebarTips> tips) {
    // Null puts the do-nothing tips back. Whoever already holds the earlier pointer keeps using
    // that object.
    slot() = tips ? std::move(tips) : std::make_shared<NoTips>();
}

}  // namespace quenbrook
