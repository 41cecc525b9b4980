#pragma once

// Internal to the store: how a read of the file shares the texts a column repeats.

#include "platform/foundation/LosslessUtf8.h"
#include "platform/store/RowValues.h"

#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quenbrook::platform {

// Text read for the row cache keeps one copy of values that repeat: a column whose values repeat
// (kinds, types, folders) shares one copy of each, found by its UTF-8 bytes, so a repeated
// value is neither converted nor allocated again. The copy is made when a value comes a second
// time, so the values of a column that does not repeat are never converted here. A column most of
// whose first 256 values were distinct stops looking them up, and its texts are kept in their rows
// as the bytes the file holds. (A value equal to one earlier in the same row, an address kept
// twice, is held once by the row itself.)
using SharedValues = std::vector<std::unique_ptr<SharedRowValue>>;

class TextColumnSharing {
  public:
    explicit TextColumnSharing(SharedValues* kept) : kept_(kept) {}

    // Adds the text to the row, shared when the column repeats its values.
    void add(std::string_view bytes, RowValues::Builder& row) {
        if (!active_ || bytes.empty()) {
            row.addText(bytes);
            return;
        }
        ++looked_;
        // Rows next to each other mostly repeat the value before (a folder, a kind): no look-up.
        if (last_ && bytes == last_->bytes) {
            ++found_;
            row.addShared(last_);
            return;
        }
        const quint64 hash = std::hash<std::string_view>{}(bytes) | 1u;
        Seen* seen = find(hash);
        if (seen && seen->hash == hash) {
            if (!seen->shared) {
                // The second time (or a value of the same hash): the copy is made from this one.
                kept_->push_back(std::make_unique<SharedRowValue>(
                    QVariant(
                        fromLosslessUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))),
                    bytes));
                seen->shared = kept_->back().get();
            }
            if (seen->shared->bytes == bytes) {
                ++found_;
                last_ = seen->shared;
                row.addShared(last_);
                return;
            }
        }
        if (looked_ >= kTrial && found_ * 2 < looked_) {
            active_ = false;
            seen_ = {};
            last_ = nullptr;
            row.addText(bytes);
            return;
        }
        if (seen && seen->hash == 0 && seenCount_ < kMaximumDistinct) {
            *seen = Seen{hash, nullptr};
            ++seenCount_;
        }
        row.addText(bytes);
    }

  private:
    // Not fewer: the rows of a table in key order may visit a few dozen folders in turn, each of
    // whose values comes back only after all the others.
    static constexpr int kTrial = 256;
    static constexpr size_t kMaximumDistinct = 4096;
    static constexpr size_t kFirstSlots = 512;

    // A value seen, by the hash of its bytes (never 0; 0 marks a free slot), with its shared copy
    // once it came a second time. The values are told apart by hash alone until then: a value
    // taken for another of the same hash only makes its copy a value early. The slots are one
    // array that grows by doubling, so a read's trial leaves no small blocks behind between its
    // rows.
    struct Seen {
        quint64 hash = 0;
        const SharedRowValue* shared = nullptr;
    };
    // The slot of `hash`, or the free slot it would take; null when the values are not kept.
    Seen* find(quint64 hash) {
        if (seen_.empty()) {
            seen_.resize(kFirstSlots);
        } else if (seenCount_ * 2 >= seen_.size() && seenCount_ < kMaximumDistinct) {
            std::vector<Seen> larger(seen_.size() * 2);
            for (const Seen& s : seen_) {
                if (s.hash) {
                    *probe(larger, s.hash) = s;
                }
            }
            seen_ = std::move(larger);
        }
        return probe(seen_, hash);
    }
    static Seen* probe(std::vector<Seen>& slots, quint64 hash) {
        const size_t mask = slots.size() - 1;
        for (size_t i = static_cast<size_t>(hash >> 1) & mask;; i = (i + 1) & mask) {
            if (slots[i].hash == hash || slots[i].hash == 0) {
                return &slots[i];
            }
        }
    }

    SharedValues* kept_;
    std::vector<Seen> seen_;
    size_t seenCount_ = 0;
    const SharedRowValue* last_ = nullptr;
    int looked_ = 0;
    int found_ = 0;
    bool active_ = true;
};

}  // namespace quenbrook::platform
