#pragma once

// Internal to the store: the values of one cached row, packed into one allocation.
//
// A row of the cache is kept for as long as its object, and a store holds tens of thousands of them,
// so the values take the form that costs least to hold and to build from the file: a text is kept
// as the UTF-8 bytes the file holds (made into a QString only when read), a number, a flag or a UTC
// date as itself, a text that ends a longer one of the same row (a name and its path) as the end of
// that one, a text many rows repeat (a folder, a kind) as one shared copy, and a text that starts
// with such a shared text of its row (a path in that folder) as the rest after it. Anything else
// (blobs, decoded dictionaries, dates in another zone, texts that are not valid UTF-16) is kept
// boxed as the QVariant it is, so every value reads back exactly as it was set.
//
// Layout of the block: the value count, whether a value is boxed, a tag per value, padding to 8, an
// 8-byte slot per value, then the bytes of the texts held in place.

#include <QVariant>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quenbrook::platform {

// A value shared by the rows of a table that repeat it; kept by the table as long as its rows. A
// text keeps its UTF-8 bytes too, so that a longer text of the same row that starts with it (a
// folder and a path in it) holds only the rest.
struct SharedRowValue {
    explicit SharedRowValue(QVariant v) : value(std::move(v)) {}
    SharedRowValue(QVariant v, std::string_view utf8) : value(std::move(v)), bytes(utf8) {}
    const QVariant value;
    const std::string bytes;
};

class RowValues {
  public:
    RowValues() = default;
    RowValues(const RowValues&) = delete;
    RowValues& operator=(const RowValues&) = delete;
    RowValues(RowValues&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    RowValues& operator=(RowValues&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~RowValues() { reset(); }

    // The block counts its values in one byte.
    static constexpr size_t kMaximumValues = 255;

    size_t size() const { return block_ ? static_cast<size_t>(static_cast<unsigned char>(block_[0])) : 0; }
    // The value at `slot` (0 .. size()-1), as it was set.
    QVariant value(size_t slot) const;
    // Points each shared value of the row at `replacement(shared)` instead: an equal value (the same
    // text) that outlives the row, or the same one.
    template <typename Replacement>
    void replaceShared(Replacement&& replacement) {
        for (size_t slot = 0; slot < size(); ++slot) {
            if (tag(slot) == Shared) {
                const auto* from = reinterpret_cast<const SharedRowValue*>(bits(slot));
                const SharedRowValue* to = replacement(from);
                if (to != from) {
                    setBits(slot, reinterpret_cast<quint64>(to));
                }
            }
        }
    }

    // Values put together one by one, in slot order, then packed at once by take().
    class Builder {
      public:
        Builder() = default;
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;
        ~Builder() { clear(); }

        // Any value, in the form that holds it exactly.
        void add(const QVariant& value);
        // The stored forms, as a read of the file gives them: UTF-8 bytes valid until take(), and a
        // shared value that outlives the row.
        void addText(std::string_view bytes);
        void addInt32(int value);
        void addBoolean(bool value);
        void addUTCDate(qint64 msecsSinceEpoch);
        void addShared(const SharedRowValue* shared);
        void addBoxed(const QVariant& value);
        // The value at `slot` of `values`, without decoding it.
        void addCopy(const RowValues& values, size_t slot);

        size_t size() const { return entries_.size(); }
        RowValues take();
        void clear();

      private:
        struct Entry {
            unsigned char tag;
            quint64 bits;
            std::string_view text;
        };
        // The slot of the longest shared text of the row that `text` starts with and the text goes
        // on after, or `entries_.size()` for none.
        size_t sharedPrefixOf(std::string_view text) const;
        // The values so far, in place: a builder makes a row for every row of the file when it opens,
        // and a row holds at most kMaximumValues of them. The room is left as it is until used, as a
        // builder is made for each row a save changes too.
        class Entries {
          public:
            Entries() {}
            void push_back(const Entry& entry) {
                if (count_ == kMaximumValues) {
                    overflow();
                }
                new (storage_ + count_ * sizeof(Entry)) Entry(entry);
                ++count_;
            }
            size_t size() const { return count_; }
            void clear() { count_ = 0; }
            Entry& operator[](size_t i) { return items()[i]; }
            const Entry& operator[](size_t i) const { return items()[i]; }
            const Entry* begin() const { return items(); }
            const Entry* end() const { return items() + count_; }

          private:
            [[noreturn]] static void overflow();
            // Values are dropped by clear() without being destroyed.
            static_assert(std::is_trivially_destructible_v<Entry>);
            Entry* items() { return std::launder(reinterpret_cast<Entry*>(storage_)); }
            const Entry* items() const { return std::launder(reinterpret_cast<const Entry*>(storage_)); }
            alignas(Entry) unsigned char storage_[sizeof(Entry) * kMaximumValues];
            size_t count_ = 0;
        };
        Entries entries_;
        // Texts encoded here, kept until take() copies their bytes.
        std::vector<QByteArray> encoded_;
    };

  private:
    // A PrefixedText slot holds the rest's place in the block as a Text slot does (offset in the
    // low 32 bits, length in the next 24) and, in its top 8 bits, the slot of the shared text it
    // starts with.
    enum Tag : unsigned char { Int32, Boolean, UTCDate, Text, Shared, Boxed, PrefixedText };
    static constexpr size_t kTags = 2;
    static size_t slotsOffset(size_t count) { return (kTags + count + 7) & ~size_t(7); }
    unsigned char tag(size_t slot) const { return static_cast<unsigned char>(block_[kTags + slot]); }
    quint64 bits(size_t slot) const;
    void setBits(size_t slot, quint64 bits);
    void reset();

    std::byte* block_ = nullptr;
};

}  // namespace quenbrook::platform
