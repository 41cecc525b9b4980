#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace quenbrook::platform {

// A JSON value whose objects keep their keys in insertion order, with a writer in the form scripts
// get from us: QJsonDocument sorts keys and writes "/" as is, so it cannot produce that form.
class OrderedJSON {
  public:
    using Array = std::vector<OrderedJSON>;
    using Member = std::pair<QString, OrderedJSON>;
    using Object = std::vector<Member>;

    OrderedJSON() = default;  // null
    static OrderedJSON null() { return OrderedJSON(); }
    static OrderedJSON boolean(bool value);
    static OrderedJSON number(double value);
    static OrderedJSON string(const QString& value);
    // A string, or null when `value` is a null string.
    static OrderedJSON stringOrNull(const QString& value);
    static OrderedJSON array(Array values = {});
    static OrderedJSON object(Object members = {});

    bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
    bool isObject() const { return std::holds_alternative<Object>(value_); }
    bool isArray() const { return std::holds_alternative<Array>(value_); }

    // Appends a member (objects only; anything else is left unchanged and false is answered).
    bool append(const QString& key, OrderedJSON value);
    // Appends an element (arrays only).
    bool append(OrderedJSON value);
    const Object* members() const { return std::get_if<Object>(&value_); }

    struct Format {
        // One member or element per line, indented by two spaces, " : " between key and value.
        bool prettyPrinted = false;
        // "/" written as "\/".
        bool escapeSlashes = true;
    };
    // UTF-8 text. Numbers that are not finite have no JSON form and are written as null.
    QByteArray toJson(Format format) const;
    QByteArray toJson() const { return toJson(Format{}); }

  private:
    void write(QByteArray& out, const Format& format, int depth) const;
    static void writeString(QByteArray& out, const QString& text, bool escapeSlashes);
    static void writeNumber(QByteArray& out, double value);

    std::variant<std::monostate, bool, double, QString, Array, Object> value_;
};

}  // namespace quenbrook::platform
