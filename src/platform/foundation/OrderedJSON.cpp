/*
 * Builds JSON values held in a single variant and turns a tree of them into UTF-8 text. The
 * factories each set one alternative of the variant, and the two append overloads grow an object
 * or an array in place. toJson hands an empty buffer to write, which calls itself for nested
 * values and leaves keys, strings and numbers to writeString and writeNumber. Members are written
 * in the order they were added.
 */
#include "platform/foundation/OrderedJSON.h"

#include <charconv>
#include <cmath>

namespace quenbrook::platform {

OrderedJSON OrderedJSON::boolean(bool value) {
    OrderedJSON json;
    json.value_ = value;
    return json;
}

OrderedJSON OrderedJSON::number(double value) {
    OrderedJSON json;
    json.value_ = value;
    return json;
}

OrderedJSON OrderedJSON::string(const QString& value) {
    OrderedJSON json;
    // A null QString still yields a JSON string here; stringOrNull is the factory that turns it
    // into null.
    json.value_ = value.isNull() ? QString(QLatin1String("")) : value;
    return json;
}

OrderedJSON OrderedJSON::stringOrNull(const QString& value) {
    return value.isNull() ? OrderedJSON() : string(value);
}

OrderedJSON OrderedJSON::array(Array values) {
    OrderedJSON json;
    json.value_ = std::move(values);
    return json;
}

OrderedJSON OrderedJSON::object(Object members) {
    OrderedJSON json;
    json.value_ = std::move(members);
    return json;
}

bool OrderedJSON::append(const QString& key, OrderedJSON value) {
    Object* object = std::get_if<Object>(&value_);
    if (!object) {
        return false;
    }
    // The key is not looked up first: a name added twice gives two members, and both are written.
    object->emplace_back(key, std::move(value));
    return true;
}

bool OrderedJSON::append(OrderedJSON value) {
    Array* array = std::get_if<Array>(&value_);
    if (!array) {
        return false;
    }
    array->push_back(std::move(value));
    return true;
}

QByteArray OrderedJSON::toJson(Format format) const {
    QByteArray out;
    write(out, format, 0);
    return out;
}

namespace {

// In compact form this adds nothing, so write calls it without asking. In pretty form depth 2
// gives a line break and four spaces.
void newline(QByteArray& out, const OrderedJSON::Format& format, int depth) {
    if (format.prettyPrinted) {
        out += '\n';
        out += QByteArray(depth * 2, ' ');
    }
}

}  // namespace

// The depth is that of the line the value starts on: children go one level deeper, and the closing
// bracket returns to the depth itself.
void OrderedJSON::write(QByteArray& out, const Format& format, int depth) const {
    if (std::holds_alternative<std::monostate>(value_)) {
        out += "null";
    } else if (const bool* b = std::get_if<bool>(&value_)) {
        out += *b ? "true" : "false";
    } else if (const double* d = std::get_if<double>(&value_)) {
        writeNumber(out, *d);
    } else if (const QString* s = std::get_if<QString>(&value_)) {
        writeString(out, *s, format.escapeSlashes);
    } else if (const Array* array = std::get_if<Array>(&value_)) {
        if (array->empty()) {
            // Leaving before the line breaks keeps an empty array on one line in pretty form too;
            // the empty object below does the same.
            out += "[]";
            return;
        }
        out += '[';
        for (size_t i = 0; i < array->size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            newline(out, format, depth + 1);
            (*array)[i].write(out, format, depth + 1);
        }
        newline(out, format, depth);
        out += ']';
    } else if (const Object* object = std::get_if<Object>(&value_)) {
        if (object->empty()) {
            out += "{}";
            return;
        }
        out += '{';
        for (size_t i = 0; i < object->size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            newline(out, format, depth + 1);
            writeString(out, (*object)[i].first, format.escapeSlashes);
            out += format.prettyPrinted ? " : " : ":";
            (*object)[i].second.write(out, format, depth + 1);
        }
        newline(out, format, depth);
        out += '}';
    }
}

void OrderedJSON::writeString(QByteArray& out, const QString& text, bool escapeSlashes) {
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // Going byte by byte is enough: every byte of a multi-byte UTF-8 sequence is 0x80 or above, so
    // it matches no case below and is copied as it is.
    for (const char c : utf8) {
        // Where char is signed, a byte such as 0xC3 is negative and would pass the test for
        // control characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[u >> 4];
                    out += hex[u & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void OrderedJSON::writeNumber(QByteArray& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    if (value == 0) {
        out += '0';  // also for -0
        return;
    }
    // The shortest text that reads back as the same double; integral values without a fraction.
    char buffer[64];
    // The shortest form of a double has at most 24 characters, so the buffer cannot run out and
    // the error code is not looked at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

}  // namespace quenbrook::platform
