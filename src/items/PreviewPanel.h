#pragma once

#include <memory>

namespace quenbrook {

// The shared preview panel (Quick Look); the items table's panel registers itself at start-up.
class PreviewPanel {
  public:
    virtual ~PreviewPanel() = default;
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void close() = 0;
    virtual void reload() = 0;

    // The registered panel, or null when none exists (headless runs).
    static std::shared_ptr<PreviewPanel> shared();
    static void setShared(std::shared_ptr<PreviewPanel> panel);
};

}  // namespace quenbrook
