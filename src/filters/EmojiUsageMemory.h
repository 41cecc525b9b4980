#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace quenbrook {

// What the emoji picker remembers per emoji across launches: when it was applied as a filter icon (the
// frequently-used ranking) and which skin tone was chosen for it last. Keys carry the emoji's base
// string (no skin-tone modifier), so every tone of one emoji shares them.
//
// Both are read once per emoji and process through the shared instance's caches; a value changed in
// the settings by other means during the run is not seen. Main thread only. Tests replace the shared
// instance to start with empty caches.
class EmojiUsageMemory {
  public:
    static constexpr int kMaximumUsageCount = 64;

    static EmojiUsageMemory& shared();
    // Installs a fresh instance (empty caches) as the shared one.
    static void resetShared();

    // Use times as seconds since 1970, newest first; empty when none or when the stored value is not
    // an array of numbers.
    QList<double> usageTimestamps(const QString& baseString);
    // Records one use now (the program's clock), keeping the 64 newest.
    void recordUsage(const QString& baseString);
    // The raw value of the tone chosen last; 0 when never chosen.
    int storedSkinTone(const QString& baseString);
    void setStoredSkinTone(int rawValue, const QString& baseString);

  private:
    QHash<QString, QList<double>> usageCache_;
    QHash<QString, int> skinToneCache_;
};

}  // namespace quenbrook
