/*
 * Collects the entity descriptions and migration steps of a store, checks them as a whole and then
 * answers lookups and version questions. Entities and steps are added first; finalize() numbers
 * the entities by position, and entity(int) relies on that numbering. Whether a file fits the
 * model is decided by its version number alone, its tables are not compared.
 */
#include "platform/store/ManagedObjectModel.h"

#include "platform/store/StoreError.h"
#include "platform/store/StoreFile.h"

#include <QRegularExpression>

namespace quenbrook::platform {

namespace {

// Returns false in every case, so a check can fail with a single return statement; a caller that
// passed no error only loses the message.
bool fail(Error* error, const QString& message) {
    if (error) {
        *error = Error(QString(kStoreErrorDomain), StoreErrorOpenFailed, message);
    }
    return false;
}

// Names become SQL identifiers and URI segments; keep them plain.
bool isPlainName(const QString& name) {
    // Built on the first call and reused. "Tag_2" passes, while "2Tag" and an empty name do not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

}  // namespace

// The reference stays valid while more entities are added, because the vector holds pointers and
// only those move when it grows. The name is not checked until finalize().
EntityDescription& ManagedObjectModel::addEntity(const QString& name, EntityDescription::Factory factory) {
    Q_ASSERT_X(!finalized_, "ManagedObjectModel::addEntity", "the model is finalised");
    entities_.push_back(std::make_unique<EntityDescription>(name, std::move(factory)));
    return *entities_.back();
}

void ManagedObjectModel::addOlderVersion(int version, MigrationStep step) {
    // A second step for the same version replaces the first.
    steps_[version] = std::move(step);
}

std::vector<int> ManagedObjectModel::olderVersions() const {
    std::vector<int> out;
    for (const auto& [version, step] : steps_) {
        out.push_back(version);
    }
    return out;
}

// Works in two passes because a relationship may name an entity that was added after its own. The
// first problem found ends the check.
bool ManagedObjectModel::finalize(Error* error) {
    if (finalized_) {
        return true;
    }
    QSet<QString> names;
    for (size_t i = 0; i < entities_.size(); ++i) {
        EntityDescription& e = *entities_[i];
        if (!isPlainName(e.name()) || names.contains(e.name()) || e.name() == QLatin1String("metadata") ||
            e.name() == QLatin1String("primary_keys")) {
            return fail(error, QStringLiteral("bad or duplicate entity name %1").arg(e.name()));
        }
        names.insert(e.name());
        // The position becomes the entity number that object keys carry, so the order of the
        // addEntity() calls decides it.
        e.index_ = static_cast<int>(i);
        // Attributes and relationships share this set, so a relationship cannot take the name of
        // an attribute; "pk" is the primary key column.
        QSet<QString> props;
        for (const auto& a : e.attributes()) {
            if (!isPlainName(a.name) || a.name == QLatin1String("pk") || props.contains(a.name)) {
                return fail(error, QStringLiteral("bad or duplicate property %1.%2").arg(e.name(), a.name));
            }
            props.insert(a.name);
        }
        for (const auto& r : e.relationships()) {
            if (!isPlainName(r.name) || r.name == QLatin1String("pk") || props.contains(r.name)) {
                return fail(error, QStringLiteral("bad or duplicate property %1.%2").arg(e.name(), r.name));
            }
            props.insert(r.name);
        }
    }
    for (const auto& e : entities_) {
        for (const auto& r : e->relationships()) {
            const EntityDescription* dest = entity(r.destinationEntity);
            const RelationshipDescription* inverse = dest ? dest->relationship(r.inverseName) : nullptr;
            // If Note.tags leads to Tag with the inverse "notes", then Tag.notes must lead to Note
            // with the inverse "tags". A relationship that is its own inverse passes too.
            if (!inverse || inverse->destinationEntity != e->name() || inverse->inverseName != r.name) {
                return fail(
                    error,
                    QStringLiteral("relationship %1.%2 has no matching inverse").arg(e->name(), r.name));
            }
        }
    }
    finalized_ = true;
    return true;
}

const EntityDescription* ManagedObjectModel::entity(const QString& name) const {
    for (const auto& e : entities_) {
        if (e->name() == name) {
            return e.get();
        }
    }
    return nullptr;
}

const EntityDescription* ManagedObjectModel::entity(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= entities_.size()) {
        return nullptr;
    }
    return entities_[static_cast<size_t>(index)].get();
}

ModelCompatibility ManagedObjectModel::compatibility(int schemaVersion) const {
    if (schemaVersion == version_) {
        return ModelCompatibility::Compatible;
    }
    // With version 2 and a step for 1, a file of version 1 is migratable, while 0 (no step) and 3
    // (newer) are incompatible.
    if (schemaVersion < version_ && steps_.count(schemaVersion) > 0) {
        return ModelCompatibility::Migratable;
    }
    return ModelCompatibility::Incompatible;
}

ModelCompatibility ManagedObjectModel::compatibilityWithStoreMetadata(const QVariantMap& metadata) const {
    const QVariant v = metadata.value(QString(StoreFile::kSchemaVersionKey));
    bool ok = false;
    const int version = v.toInt(&ok);
    if (!v.isValid() || !ok) {
        return ModelCompatibility::Incompatible;
    }
    return compatibility(version);
}

}  // namespace quenbrook::platform
