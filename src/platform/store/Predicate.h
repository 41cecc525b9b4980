#pragma once

#include "platform/store/ManagedObjectID.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace quenbrook::platform {

class ManagedObject;

// A fetch condition built in code, evaluated in memory. A default-constructed predicate matches
// everything. Cheap to copy (the tree is shared and immutable).
//
//   using P = Predicate;
//   P p = P::equal("itemType", "file") && P::anyEquals("filters", filter) &&
//         P::contains("filename", text, P::DiacriticInsensitive) && !P::in("uti", utis);
class Predicate {
  public:
    enum Option { None = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };  // [c], [d], [cd]
    enum class Kind {
        True,
        Equal,           // key == value (invalid value: the attribute is unset)
        NotEqual,        // key != value
        Less,            // key < value
        LessOrEqual,     // key <= value
        Greater,         // key > value
        GreaterOrEqual,  // key >= value
        In,              // key IN values
        BeginsWith,      // key BEGINSWITH[options] text
        Contains,        // key CONTAINS[options] text
        ToOneEqual,      // to-one key == object (null ID: no object)
        AnyEqual,        // ANY to-many key == object
        Not,
        And,
        Or,
    };

    Predicate() = default;

    static Predicate equal(const QString& key, const QVariant& value);
    static Predicate notEqual(const QString& key, const QVariant& value);
    static Predicate less(const QString& key, const QVariant& value);
    static Predicate lessOrEqual(const QString& key, const QVariant& value);
    static Predicate greater(const QString& key, const QVariant& value);
    static Predicate greaterOrEqual(const QString& key, const QVariant& value);
    static Predicate in(const QString& key, const QVariantList& values);
    static Predicate in(const QString& key, const QStringList& values);
    static Predicate beginsWith(const QString& key, const QString& text, int options = None);
    static Predicate contains(const QString& key, const QString& text, int options = None);
    static Predicate toOneEqual(const QString& key, const ManagedObjectID& object);
    static Predicate toOneEqual(const QString& key, const ManagedObject* object);
    static Predicate anyEqual(const QString& toManyKey, const ManagedObjectID& object);
    static Predicate anyEqual(const QString& toManyKey, const ManagedObject* object);
    static Predicate negate(const Predicate& p);
    static Predicate all(std::vector<Predicate> operands);  // AND; empty matches everything
    static Predicate any(std::vector<Predicate> operands);  // OR; empty matches nothing

    Predicate operator&&(const Predicate& other) const { return all({*this, other}); }
    Predicate operator||(const Predicate& other) const { return any({*this, other}); }
    Predicate operator!() const { return negate(*this); }

    Kind kind() const;
    const QString& key() const;
    const QVariant& value() const;
    const QVariantList& values() const;
    const ManagedObjectID& objectID() const;
    int options() const;
    const std::vector<Predicate>& operands() const;

    // How the predicate reads an object: attribute values, to-one targets and to-many membership.
    struct Accessor {
        std::function<QVariant(const QString& key)> value;
        // Whether the to-one relationship points at the target (a null target: points nowhere).
        std::function<bool(const QString& key, const ManagedObjectID& target)> toOneEquals;
        std::function<bool(const QString& key, const ManagedObjectID& member)> toManyContains;
    };
    bool evaluate(const Accessor& accessor) const;
    // Evaluates against a live object on its context's queue.
    bool evaluate(const ManagedObject& object) const;

    // For logs and test messages, in the familiar format-string shape.
    QString description() const;

  private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
    static Predicate make(Kind kind, const QString& key, const QVariant& value, int options = None);
    std::shared_ptr<const Node> node_;
};

}  // namespace quenbrook::platform
