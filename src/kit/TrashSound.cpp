/*
 * Plays the sound through one libcanberra context, created on first use and kept; if creating it
 * fails, the sound stays off for the rest of the process.
 */
#include "kit/TrashSound.h"

#include <canberra.h>

#include <mutex>

namespace quenbrook {

void PlayTrashSound() {
    static std::mutex mutex;
    static ca_context* context = nullptr;
    static bool unavailable = false;
    // Guards the context and the flag, so two threads cannot both create a context.
    std::lock_guard lock(mutex);
    if (unavailable) {
        return;
    }
    if (!context && ca_context_create(&context) != CA_SUCCESS) {
        context = nullptr;
        unavailable = true;
        return;
    }
    // The result is ignored: a failed play does not set the flag, and the next call tries again.
    ca_context_play(context, 0, CA_PROP_EVENT_ID, "trash-empty", CA_PROP_EVENT_DESCRIPTION,
                    "Moved to the Trash", nullptr);
}

}  // namespace quenbrook
