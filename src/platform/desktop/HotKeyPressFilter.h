#pragma once

#include <cstdint>
#include <optional>

namespace quenbrook::platform {

// Turns the key events of a grabbed hot key into one activation per physical press. With detectable
// auto-repeat a held key repeats as presses without releases; servers without it send a release and a
// press with the same timestamp for each repeat, which counts as holding the key too.
class HotKeyPressFilter {
  public:
    // Whether this press starts a new physical press.
    bool press(std::uint8_t keycode, std::uint32_t time);
    void release(std::uint8_t keycode, std::uint32_t time);
    // Forgets a held key (after an ungrab, when its release may never arrive).
    void reset();

  private:
    std::optional<std::uint8_t> down_;
    std::optional<std::uint8_t> lastReleasedKey_;
    std::uint32_t lastReleaseTime_ = 0;
};

}  // namespace quenbrook::platform
