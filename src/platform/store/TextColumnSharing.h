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
#include <unordered_map>
#include <vector>

namespace quenbrook::platform {

// Text read for the row cache keeps one copy of values that repeat: a column whose values repeat
// (kinds, types, folders) shares one copy of each, found by the column's UTF-8 bytes, so a repeated
// value is neither converted nor allocated again. The copy is made when a value comes a second
// time, so the values of a column that does not repeat are never converted here. A column most of
// whose first 256 values were distinct stops looking them up, and its texts are kept in their rows
// as the bytes the file holds. (A value equal to one earlier in the same row, an address kept
// twice, is held once by the row itself.)
struct TextBytesHash {
    using is_transparent = void;
    size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>{}(bytes); }
};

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
        const auto found = seen_.find(bytes);
        if (found != seen_.end()) {
            ++found_;
            if (!found->second) {
                kept_->push_back(std::make_unique<SharedRowValue>(
                    QVariant(
                        fromLosslessUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))),
                    bytes));
                found->second = kept_->back().get();
            }
            last_ = found->second;
            row.addShared(last_);
            return;
        }
        if (looked_ >= kTrial && found_ * 2 < looked_) {
            active_ = false;
            seen_ = {};
            last_ = nullptr;
            row.addText(bytes);
            return;
        }
        if (seen_.size() < kMaximumDistinct) {
            seen_.emplace(std::string(bytes), nullptr);
        }
        row.addText(bytes);
    }

  private:
    // Not fewer: the rows of a table in key order may visit a few dozen folders in turn, each of
    // whose values comes back only after all the others.
    static constexpr int kTrial = 256;
    static constexpr size_t kMaximumDistinct = 4096;
    SharedValues* kept_;
    // Each value seen, with its shared copy once it came a second time.
    std::unordered_map<std::string, const SharedRowValue*, TextBytesHash, std::equal_to<>> seen_;
    const SharedRowValue* last_ = nullptr;
    int looked_ = 0;
    int found_ = 0;
    bool active_ = true;
};

}  // namespace quenbrook::platform
