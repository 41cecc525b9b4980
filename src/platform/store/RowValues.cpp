#include "platform/store/RowValues.h"

#include "platform/foundation/LosslessUtf8.h"

#include <QDateTime>

#include <array>
#include <cstring>
#include <limits>
#include <new>

namespace quenbrook::platform {

namespace {

// A text slot: where its bytes start in the block and how many there are.
quint64 textBits(size_t offset, size_t length) {
    return static_cast<quint64>(offset) | (static_cast<quint64>(length) << 32);
}

// The rest of a text held after a shared one is at most this long (24 bits of its slot).
constexpr size_t kMaximumRest = (size_t(1) << 24) - 1;
constexpr int kPrefixShift = 56;
constexpr quint64 kRestBits = (quint64(1) << kPrefixShift) - 1;

bool isAscii(const char* bytes, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
            return false;
        }
    }
    return true;
}

QString textOf(const std::byte* block, quint64 bits) {
    const auto offset = static_cast<size_t>(bits & 0xFFFFFFFFu);
    const auto length = static_cast<qsizetype>(bits >> 32);
    const char* bytes = reinterpret_cast<const char*>(block + offset);
    // Most texts are ASCII, which converts without the UTF-8 decoder's set-up.
    if (isAscii(bytes, length)) {
        return QString::fromLatin1(bytes, length);
    }
    return fromLosslessUtf8(QByteArrayView(bytes, length));
}

// A shared text and the rest held after it, made in one string: an ASCII rest goes straight in,
// without a string of its own first.
QString prefixedTextOf(const QVariant& prefix, const std::byte* block, quint64 bits) {
    const auto offset = static_cast<size_t>(bits & 0xFFFFFFFFu);
    const auto length = static_cast<qsizetype>(bits >> 32);
    const char* bytes = reinterpret_cast<const char*>(block + offset);
    const QString head = prefix.toString();
    if (!isAscii(bytes, length)) {
        return head + fromLosslessUtf8(QByteArrayView(bytes, length));
    }
    QString whole;
    whole.reserve(head.size() + length);
    whole.append(head);
    whole.append(QLatin1StringView(bytes, length));
    return whole;
}

}  // namespace

quint64 RowValues::bits(size_t slot) const {
    quint64 out;
    std::memcpy(&out, block_ + slotsOffset(size()) + slot * 8, sizeof out);
    return out;
}

void RowValues::setBits(size_t slot, quint64 bits) {
    std::memcpy(block_ + slotsOffset(size()) + slot * 8, &bits, sizeof bits);
}

QVariant RowValues::value(size_t slot) const {
    const quint64 b = bits(slot);
    switch (tag(slot)) {
        case Int32:
            return QVariant(static_cast<int>(static_cast<qint32>(b)));
        case Boolean:
            return QVariant(b != 0);
        case UTCDate:
            return QVariant(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(b), Qt::UTC));
        case Text:
            return QVariant(textOf(block_, b));
        case Shared:
            return reinterpret_cast<const SharedRowValue*>(b)->value;
        case Boxed:
            return *reinterpret_cast<const QVariant*>(b);
        case PrefixedText: {
            const auto* prefix =
                reinterpret_cast<const SharedRowValue*>(bits(static_cast<size_t>(b >> kPrefixShift)));
            return QVariant(prefixedTextOf(prefix->value, block_, b & kRestBits));
        }
    }
    return QVariant();
}

void RowValues::reset() {
    if (!block_) {
        return;
    }
    if (block_[1] != std::byte{0}) {
        const size_t count = size();
        for (size_t slot = 0; slot < count; ++slot) {
            if (tag(slot) == Boxed) {
                delete reinterpret_cast<QVariant*>(bits(slot));
            }
        }
    }
    ::operator delete(block_);
    block_ = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Builder

void RowValues::Builder::add(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString: {
            const QString& text = *static_cast<const QString*>(value.constData());
            // An empty text keeps whether it was null; one that is not valid UTF-16 (a lone
            // surrogate) has no exact UTF-8 form.
            if (text.isEmpty() || !QStringView(text).isValidUtf16()) {
                addBoxed(value);
                return;
            }
            encoded_.push_back(text.toUtf8());
            const QByteArray& bytes = encoded_.back();
            addText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
            return;
        }
        case QMetaType::Int:
            addInt32(value.toInt());
            return;
        case QMetaType::Bool:
            addBoolean(value.toBool());
            return;
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (date.isValid() && date.timeSpec() == Qt::UTC) {
                addUTCDate(date.toMSecsSinceEpoch());
                return;
            }
            break;
        }
        default:
            break;
    }
    addBoxed(value);
}

void RowValues::Builder::addText(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<quint32>::max()) {
        addBoxed(
            QVariant(fromLosslessUtf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))));
        return;
    }
    entries_.push_back({Text, 0, bytes});
}

void RowValues::Builder::addInt32(int value) {
    entries_.push_back({Int32, static_cast<quint32>(value), {}});
}

void RowValues::Builder::addBoolean(bool value) {
    entries_.push_back({Boolean, value ? 1u : 0u, {}});
}

void RowValues::Builder::addUTCDate(qint64 msecsSinceEpoch) {
    entries_.push_back({UTCDate, static_cast<quint64>(msecsSinceEpoch), {}});
}

void RowValues::Builder::addShared(const SharedRowValue* shared) {
    entries_.push_back({Shared, reinterpret_cast<quint64>(shared), {}});
}

void RowValues::Builder::addBoxed(const QVariant& value) {
    entries_.push_back({Boxed, reinterpret_cast<quint64>(new QVariant(value)), {}});
}

void RowValues::Builder::addCopy(const RowValues& values, size_t slot) {
    const quint64 b = values.bits(slot);
    switch (values.tag(slot)) {
        case Text: {
            const auto offset = static_cast<size_t>(b & 0xFFFFFFFFu);
            const auto length = static_cast<size_t>(b >> 32);
            entries_.push_back(
                {Text, 0, std::string_view(reinterpret_cast<const char*>(values.block_ + offset), length)});
            return;
        }
        case Boxed:
            addBoxed(*reinterpret_cast<const QVariant*>(b));
            return;
        case PrefixedText: {
            // Whole again: the shared text may sit at another slot of the new row, or be gone.
            const auto* prefix =
                reinterpret_cast<const SharedRowValue*>(values.bits(static_cast<size_t>(b >> kPrefixShift)));
            const auto offset = static_cast<size_t>(b & 0xFFFFFFFFu);
            const auto length = static_cast<size_t>((b & kRestBits) >> 32);
            QByteArray whole(prefix->bytes.data(), static_cast<qsizetype>(prefix->bytes.size()));
            whole.append(reinterpret_cast<const char*>(values.block_ + offset),
                         static_cast<qsizetype>(length));
            encoded_.push_back(std::move(whole));
            const QByteArray& bytes = encoded_.back();
            entries_.push_back(
                {Text, 0, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))});
            return;
        }
        default:
            entries_.push_back({values.tag(slot), b, {}});
            return;
    }
}

RowValues RowValues::Builder::take() {
    RowValues out;
    const size_t count = entries_.size();
    Q_ASSERT(count <= kMaximumValues);
    if (count == 0) {
        clear();
        return out;
    }
    // A row is built for every row of the file when it opens, so the work lists live on the stack:
    // a row holds at most kMaximumValues values (its count is one byte of the block).
    // A text that ends another of the same row (a name and its full path, an address kept twice) is
    // held as the end of the longest text it ends, the first of them when two are as long.
    const size_t slots = slotsOffset(count);
    size_t textBytes = 0;
    std::array<size_t, kMaximumValues> heldIn;
    std::array<size_t, kMaximumValues> prefixOf;
    std::array<size_t, kMaximumValues> texts;
    size_t textCount = 0;
    bool anyShared = false;
    for (size_t i = 0; i < count; ++i) {
        heldIn[i] = count;
        prefixOf[i] = count;
        if (entries_[i].tag == Text) {
            texts[textCount++] = i;
        } else if (entries_[i].tag == Shared) {
            anyShared = true;
        }
    }
    for (size_t t = 0; t < textCount; ++t) {
        const size_t i = texts[t];
        size_t longest = i;
        for (size_t u = 0; u < textCount; ++u) {
            const size_t j = texts[u];
            const std::string_view other = entries_[j].text;
            if (other.size() >= entries_[longest].text.size() &&
                (other.size() > entries_[longest].text.size() || j < longest) &&
                other.ends_with(entries_[i].text)) {
                longest = j;
            }
        }
        heldIn[i] = longest;
        if (longest == i) {
            textBytes += entries_[i].text.size();
        }
    }
    // A text held in place that starts with a shared text of the row keeps only the rest, when the
    // texts held as its end lie within that rest.
    for (size_t t = 0; t < textCount && anyShared; ++t) {
        const size_t i = texts[t];
        if (heldIn[i] != i) {
            continue;
        }
        const size_t p = sharedPrefixOf(entries_[i].text);
        if (p == count) {
            continue;
        }
        const size_t rest =
            entries_[i].text.size() - reinterpret_cast<const SharedRowValue*>(entries_[p].bits)->bytes.size();
        bool fits = rest <= kMaximumRest;
        for (size_t u = 0; u < textCount && fits; ++u) {
            const size_t j = texts[u];
            fits = j == i || heldIn[j] != i || entries_[j].text.size() <= rest;
        }
        if (fits) {
            prefixOf[i] = p;
            textBytes -= entries_[i].text.size() - rest;
        }
    }
    const size_t total = slots + count * 8 + textBytes;
    auto* block = static_cast<std::byte*>(::operator new(total));
    block[0] = static_cast<std::byte>(count);
    block[1] = std::byte{0};
    size_t text = slots + count * 8;
    for (size_t i = 0; i < count; ++i) {
        Entry& entry = entries_[i];
        if (entry.tag == Text && heldIn[i] == i) {
            if (prefixOf[i] != count) {
                const size_t skipped =
                    reinterpret_cast<const SharedRowValue*>(entries_[prefixOf[i]].bits)->bytes.size();
                const std::string_view rest = entry.text.substr(skipped);
                std::memcpy(block + text, rest.data(), rest.size());
                entry.bits =
                    textBits(text, rest.size()) | (static_cast<quint64>(prefixOf[i]) << kPrefixShift);
                text += rest.size();
                continue;
            }
            std::memcpy(block + text, entry.text.data(), entry.text.size());
            entry.bits = textBits(text, entry.text.size());
            text += entry.text.size();
        }
    }
    for (size_t i = 0; i < count; ++i) {
        Entry& entry = entries_[i];
        block[kTags + i] = static_cast<std::byte>(
            entry.tag == Text && prefixOf[i] != count ? static_cast<unsigned char>(PrefixedText) : entry.tag);
        if (entry.tag == Boxed) {
            block[1] = std::byte{1};
        }
        if (entry.tag == Text && heldIn[i] != i) {
            const Entry& holder = entries_[heldIn[i]];
            const size_t held = static_cast<size_t>((holder.bits & kRestBits) >> 32);
            const size_t start = static_cast<size_t>(holder.bits & 0xFFFFFFFFu) + held - entry.text.size();
            entry.bits = textBits(start, entry.text.size());
        }
        std::memcpy(block + slots + i * 8, &entry.bits, 8);
    }
    for (size_t i = kTags + count; i < slots; ++i) {
        block[i] = std::byte{0};
    }
    out.block_ = block;
    // The block owns the boxed values now.
    entries_.clear();
    encoded_.clear();
    return out;
}

size_t RowValues::Builder::sharedPrefixOf(std::string_view text) const {
    size_t found = entries_.size();
    size_t longest = 0;
    for (size_t j = 0; j < entries_.size(); ++j) {
        if (entries_[j].tag != Shared) {
            continue;
        }
        const std::string& prefix = reinterpret_cast<const SharedRowValue*>(entries_[j].bits)->bytes;
        // Split only between two ASCII bytes, so the two halves decode as the whole text does.
        if (prefix.size() > longest && prefix.size() < text.size() && text.starts_with(prefix) &&
            static_cast<unsigned char>(prefix.back()) < 0x80 &&
            static_cast<unsigned char>(text[prefix.size()]) < 0x80) {
            found = j;
            longest = prefix.size();
        }
    }
    return found;
}

void RowValues::Builder::Entries::overflow() {
    qFatal("A row was given more than %zu values", kMaximumValues);
}

void RowValues::Builder::clear() {
    for (const Entry& entry : entries_) {
        if (entry.tag == Boxed) {
            delete reinterpret_cast<QVariant*>(entry.bits);
        }
    }
    entries_.clear();
    encoded_.clear();
}

}  // namespace quenbrook::platform
