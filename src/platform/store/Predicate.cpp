/*
 * Builds condition trees and evaluates them in memory. The static factories each fill a Node and
 * wrap it in a shared pointer to const, so copies share a finished tree. evaluate() walks the tree
 * recursively and reads attributes and relationships through an Accessor; the overload for a
 * ManagedObject supplies one backed by that object. description() walks the same tree to produce
 * text. A predicate without a node acts as Kind::True throughout.
 */
#include "platform/store/Predicate.h"

#include "platform/store/ManagedObject.h"
#include "platform/store/StringOrdering.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace quenbrook::platform {

// The fields that matter depend on kind: comparisons and text matches use key and value, In uses
// key and values, the relationship kinds use key and object, and Not, And and Or use operands.
// Fields a kind does not use keep their defaults.
struct Predicate::Node {
    Kind kind = Kind::True;
    QString key;
    QVariant value;
    QVariantList values;
    ManagedObjectID object;
    int options = None;
    std::vector<Predicate> operands;
    // Pre-folded text of string operators.
    QString foldedText;
    // IN over strings only: the same test by hash, so a lookup of many paths stays linear.
    bool stringsOnly = false;
    QSet<QString> stringValues;
};

namespace {

// Options are bit flags, so 3 (1 | 2) applies both steps, diacritics first. Pattern and attribute
// must both pass through with the same options to be comparable.
QString fold(const QString& s, int options) {
    QString out = s;
    if (options & Predicate::DiacriticInsensitive) {
        out = StringOrdering::diacriticFolded(out);
    }
    if (options & Predicate::CaseInsensitive) {
        out = StringOrdering::caseFolded(out);
    }
    return out;
}

bool isUnset(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

// Equality as the store sees it: unset equals only unset; numbers and Booleans by value.
bool valuesEqual(const QVariant& a, const QVariant& b) {
    // Unset values are settled here, so compareValues() is only given two set ones: unset against
    // unset is true, unset against 0 is false.
    if (isUnset(a) || isUnset(b)) {
        return isUnset(a) && isUnset(b);
    }
    return StringOrdering::compareValues(a, b) == 0;
}

}  // namespace

Predicate Predicate::make(Kind kind, const QString& key, const QVariant& value, int options) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->key = key;
    node->value = value;
    node->options = options;
    // The pattern is folded once here, which leaves evaluate() only the attribute to fold. With no
    // options this is the plain text, so evaluate() may skip folding then.
    if (kind == Kind::BeginsWith || kind == Kind::Contains) {
        node->foldedText = fold(value.toString(), options);
    }
    return Predicate(std::move(node));
}

Predicate Predicate::equal(const QString& key, const QVariant& value) {
    return make(Kind::Equal, key, value);
}
Predicate Predicate::notEqual(const QString& key, const QVariant& value) {
    return make(Kind::NotEqual, key, value);
}
Predicate Predicate::less(const QString& key, const QVariant& value) {
    return make(Kind::Less, key, value);
}
Predicate Predicate::lessOrEqual(const QString& key, const QVariant& value) {
    return make(Kind::LessOrEqual, key, value);
}
Predicate Predicate::greater(const QString& key, const QVariant& value) {
    return make(Kind::Greater, key, value);
}
Predicate Predicate::greaterOrEqual(const QString& key, const QVariant& value) {
    return make(Kind::GreaterOrEqual, key, value);
}

Predicate Predicate::in(const QString& key, const QVariantList& values) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::In;
    node->key = key;
    node->values = values;
    // A null variant in the list must rule out the set, because valuesEqual() lets it match an
    // unset attribute, which a lookup by text would miss. An empty list passes the test too; its
    // set is empty, so nothing matches.
    node->stringsOnly = std::all_of(values.begin(), values.end(), [](const QVariant& v) {
        return v.typeId() == QMetaType::QString && !v.isNull();
    });
    if (node->stringsOnly) {
        node->stringValues.reserve(values.size());
        for (const QVariant& v : values) {
            node->stringValues.insert(v.toString());
        }
    }
    return Predicate(std::move(node));
}

Predicate Predicate::in(const QString& key, const QStringList& values) {
    QVariantList list;
    list.reserve(values.size());
    for (const QString& s : values) {
        list.append(s);
    }
    return in(key, list);
}

Predicate Predicate::beginsWith(const QString& key, const QString& text, int options) {
    return make(Kind::BeginsWith, key, text, options);
}
Predicate Predicate::contains(const QString& key, const QString& text, int options) {
    return make(Kind::Contains, key, text, options);
}

Predicate Predicate::toOneEqual(const QString& key, const ManagedObjectID& object) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::ToOneEqual;
    node->key = key;
    node->object = object;
    return Predicate(std::move(node));
}

// A null pointer becomes a null ID, which here asks for objects whose relationship points nowhere.
Predicate Predicate::toOneEqual(const QString& key, const ManagedObject* object) {
    return toOneEqual(key, object ? object->objectID() : ManagedObjectID());
}

Predicate Predicate::anyEqual(const QString& toManyKey, const ManagedObjectID& object) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::AnyEqual;
    node->key = toManyKey;
    node->object = object;
    return Predicate(std::move(node));
}

Predicate Predicate::anyEqual(const QString& toManyKey, const ManagedObject* object) {
    return anyEqual(toManyKey, object ? object->objectID() : ManagedObjectID());
}

// Holds exactly one operand; evaluate() and description() take operands.front() unchecked, so a
// Not node must not be built empty.
Predicate Predicate::negate(const Predicate& p) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Not;
    node->operands = {p};
    return Predicate(std::move(node));
}

// Operand order is kept and evaluate() stops at the first false one, so cheap or selective
// conditions are best put first. Chained && nests rather than flattens: a && b && c becomes
// all({all({a, b}), c}).
Predicate Predicate::all(std::vector<Predicate> operands) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::And;
    node->operands = std::move(operands);
    return Predicate(std::move(node));
}

Predicate Predicate::any(std::vector<Predicate> operands) {
    auto node = std::make_shared<Node>();
    node->kind = Kind::Or;
    node->operands = std::move(operands);
    return Predicate(std::move(node));
}

Predicate::Kind Predicate::kind() const {
    return node_ ? node_->kind : Kind::True;
}

const QString& Predicate::key() const {
    // The getters return references, so the case without a node needs an object that outlives the
    // call. Otherwise the reference points into the node and lasts while some predicate holds it.
    static const QString empty;
    return node_ ? node_->key : empty;
}

const QVariant& Predicate::value() const {
    static const QVariant empty;
    return node_ ? node_->value : empty;
}

const QVariantList& Predicate::values() const {
    static const QVariantList empty;
    return node_ ? node_->values : empty;
}

const ManagedObjectID& Predicate::objectID() const {
    static const ManagedObjectID empty;
    return node_ ? node_->object : empty;
}

int Predicate::options() const {
    return node_ ? node_->options : None;
}

const std::vector<Predicate>& Predicate::operands() const {
    static const std::vector<Predicate> empty;
    return node_ ? node_->operands : empty;
}

// The leaves call only the accessor functions their kind needs: Equal uses value, ToOneEqual uses
// toOneEquals. Calling an empty std::function throws, so those the tree needs must be set.
bool Predicate::evaluate(const Accessor& accessor) const {
    if (!node_) {
        return true;
    }
    const Node& n = *node_;
    switch (n.kind) {
        case Kind::True:
            return true;
        case Kind::Equal:
            return valuesEqual(accessor.value(n.key), n.value);
        case Kind::NotEqual:
            // Plain negation of Equal, so an unset attribute does satisfy != 5, unlike the
            // ordering kinds below and unlike SQL.
            return !valuesEqual(accessor.value(n.key), n.value);
        case Kind::Less:
        case Kind::LessOrEqual:
        case Kind::Greater:
        case Kind::GreaterOrEqual: {
            const QVariant v = accessor.value(n.key);
            // Comparisons with an unset side are false, as in SQL.
            if (isUnset(v) || isUnset(n.value)) {
                // The result is two-valued: for an unset attribute, key < 5 and key >= 5 are both
                // false, while NOT (key < 5) is true. Negating a comparison therefore differs from
                // using the opposite one.
                return false;
            }
            // The sign places the attribute relative to the bound. With 5 on both sides c is 0, so
            // <= and >= hold while < and > do not.
            const int c = StringOrdering::compareValues(v, n.value);
            switch (n.kind) {
                case Kind::Less:
                    return c < 0;
                case Kind::LessOrEqual:
                    return c <= 0;
                case Kind::Greater:
                    return c > 0;
                default:
                    return c >= 0;
            }
        }
        case Kind::In: {
            const QVariant v = accessor.value(n.key);
            // Strings are equal exactly when their code points are, so a set answers the same.
            if (n.stringsOnly && v.typeId() == QMetaType::QString) {
                return !v.isNull() && n.stringValues.contains(v.toString());
            }
            // Reached for mixed lists and for attributes that are not strings. Candidates are
            // tested one by one, and an unset candidate matches an unset attribute.
            for (const QVariant& candidate : n.values) {
                if (valuesEqual(v, candidate)) {
                    return true;
                }
            }
            return false;
        }
        case Kind::BeginsWith:
        case Kind::Contains: {
            const QVariant v = accessor.value(n.key);
            if (isUnset(v)) {
                return false;
            }
            // The attribute gets the same options as the stored pattern. An empty pattern matches
            // any non-empty text.
            const QString text = n.options ? fold(v.toString(), n.options) : v.toString();
            return n.kind == Kind::BeginsWith ? text.startsWith(n.foldedText) : text.contains(n.foldedText);
        }
        case Kind::ToOneEqual:
            return accessor.toOneEquals(n.key, n.object);
        case Kind::AnyEqual:
            // A null ID can be no member, so a null object passed to anyEqual() matches nothing,
            // where toOneEqual() would look for an empty relationship.
            return !n.object.isNull() && accessor.toManyContains(n.key, n.object);
        case Kind::Not:
            return !n.operands.front().evaluate(accessor);
        case Kind::And:
            for (const Predicate& p : n.operands) {
                if (!p.evaluate(accessor)) {
                    return false;
                }
            }
            return true;
        case Kind::Or:
            for (const Predicate& p : n.operands) {
                if (p.evaluate(accessor)) {
                    return true;
                }
            }
            return false;
    }
    return false;
}

bool Predicate::evaluate(const ManagedObject& object) const {
    Accessor accessor;
    // The lambdas capture the object by reference, so this accessor must not outlive the call; it
    // is a local for that reason.
    accessor.value = [&object](const QString& key) { return object.value(key); };
    accessor.toOneEquals = [&object](const QString& key, const ManagedObjectID& target) {
        ManagedObject* current = object.toOne(key);
        // Compares IDs, not pointers. Without a current object the answer is true just for a null
        // target.
        return current ? current->objectID() == target : target.isNull();
    };
    accessor.toManyContains = [&object](const QString& key, const ManagedObjectID& member) {
        for (const ManagedObjectID& id : object.toManyIDs(key)) {
            if (id == member) {
                return true;
            }
        }
        return false;
    };
    return evaluate(accessor);
}

namespace {

// Text for reading, not for parsing back: quotes inside a string are not escaped.
QString describeValue(const QVariant& v) {
    if (!v.isValid() || v.isNull()) {
        return QStringLiteral("nil");
    }
    if (v.typeId() == QMetaType::QString) {
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    }
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    }
    return v.toString();
}

// No options give no brackets at all, while 3 gives [cd].
QString optionSuffix(int options) {
    QString s;
    if (options & Predicate::CaseInsensitive) {
        s += QLatin1Char('c');
    }
    if (options & Predicate::DiacriticInsensitive) {
        s += QLatin1Char('d');
    }
    return s.isEmpty() ? s : QLatin1Char('[') + s + QLatin1Char(']');
}

}  // namespace

QString Predicate::description() const {
    if (!node_) {
        return QStringLiteral("TRUEPREDICATE");
    }
    const Node& n = *node_;
    auto objectText = [&n] {
        return n.object.isNull() ? QStringLiteral("nil") : n.object.uriRepresentation();
    };
    switch (n.kind) {
        case Kind::True:
            return QStringLiteral("TRUEPREDICATE");
        case Kind::Equal:
            return n.key + QStringLiteral(" == ") + describeValue(n.value);
        case Kind::NotEqual:
            return n.key + QStringLiteral(" != ") + describeValue(n.value);
        case Kind::Less:
            return n.key + QStringLiteral(" < ") + describeValue(n.value);
        case Kind::LessOrEqual:
            return n.key + QStringLiteral(" <= ") + describeValue(n.value);
        case Kind::Greater:
            return n.key + QStringLiteral(" > ") + describeValue(n.value);
        case Kind::GreaterOrEqual:
            return n.key + QStringLiteral(" >= ") + describeValue(n.value);
        case Kind::In: {
            QStringList parts;
            for (const QVariant& v : n.values) {
                parts << describeValue(v);
            }
            return n.key + QStringLiteral(" IN {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        case Kind::BeginsWith:
            // Prints the text as the caller gave it, not the folded form used for matching.
            return n.key + QStringLiteral(" BEGINSWITH") + optionSuffix(n.options) + QLatin1Char(' ') +
                   describeValue(n.value);
        case Kind::Contains:
            return n.key + QStringLiteral(" CONTAINS") + optionSuffix(n.options) + QLatin1Char(' ') +
                   describeValue(n.value);
        case Kind::ToOneEqual:
            return n.key + QStringLiteral(" == ") + objectText();
        case Kind::AnyEqual:
            return QStringLiteral("ANY ") + n.key + QStringLiteral(" == ") + objectText();
        case Kind::Not:
            return QStringLiteral("NOT (") + n.operands.front().description() + QLatin1Char(')');
        case Kind::And:
        case Kind::Or: {
            // Joining no parts would give an empty string, so the constant that agrees with
            // evaluate() is printed instead.
            if (n.operands.empty()) {
                return n.kind == Kind::And ? QStringLiteral("TRUEPREDICATE")
                                           : QStringLiteral("FALSEPREDICATE");
            }
            QStringList parts;
            for (const Predicate& p : n.operands) {
                // Each operand gets its own brackets, so nesting stays clear: (a && b) || c prints
                // as ((a) AND (b)) OR (c), with each letter standing for that operand's text.
                parts << QLatin1Char('(') + p.description() + QLatin1Char(')');
            }
            return parts.join(n.kind == Kind::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
    }
    return {};
}

}  // namespace quenbrook::platform
