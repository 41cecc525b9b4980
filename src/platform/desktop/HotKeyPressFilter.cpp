/*
 * Recognises repeats by remembering the key that is down and the last release with its time.
 */
#include "platform/desktop/HotKeyPressFilter.h"

namespace quenbrook::platform {

bool HotKeyPressFilter::press(std::uint8_t keycode, std::uint32_t time) {
    const bool repeatOfHeldKey = down_ == keycode;
    // A release and press of one key both at time 9000 are a repeat; a press at 9030 is new.
    const bool syntheticReleaseRepeat = lastReleasedKey_ == keycode && lastReleaseTime_ == time;
    down_ = keycode;
    lastReleasedKey_.reset();
    return !repeatOfHeldKey && !syntheticReleaseRepeat;
}

void HotKeyPressFilter::release(std::uint8_t keycode, std::uint32_t time) {
    if (down_ == keycode) {
        down_.reset();
    }
    lastReleasedKey_ = keycode;
    lastReleaseTime_ = time;
}

void HotKeyPressFilter::reset() {
    down_.reset();
    lastReleasedKey_.reset();
}

}  // namespace quenbrook::platform
