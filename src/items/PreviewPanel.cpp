/*
 * Holds the one registered preview panel behind a mutex shared by reading and replacing it.
 */
#include "items/PreviewPanel.h"

#include <mutex>

namespace quenbrook {

namespace {
std::mutex& panelMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<PreviewPanel>& sharedPanel() {
    static std::shared_ptr<PreviewPanel> panel;
    return panel;
}
}  // namespace

// The returned copy keeps its panel alive even if setShared replaces it afterwards.
std::shared_ptr<PreviewPanel> PreviewPanel::shared() {
    std::lock_guard lock(panelMutex());
    return sharedPanel();
}

void PreviewPanel::setShared(std::shared_ptr<PreviewPanel> panel) {
    std::lock_guard lock(panelMutex());
    sharedPanel() = std::move(panel);
}

}  // namespace quenbrook
