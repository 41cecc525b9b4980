#pragma once

namespace quenbrook {

// Plays the sound theme's "trash-empty" event; silent where no sound theme or sound server exists.
void PlayTrashSound();

}  // namespace quenbrook
