/*
 * Turns JSON request bodies into typed structs, checking shape but not meaning. Each decoder takes
 * the top-level object, pulls fields through readString and readObject, and gives up with nothing
 * at the first value of the wrong type, so a caller never sees a half-filled result. Missing
 * fields are not an error here: they stay unset for the caller to judge. Unknown keys at the top
 * level are ignored.
 */
#include "capture/LocalAPIRequestBodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quenbrook {

namespace {

std::optional<QJsonObject> topLevelObject(const QByteArray& body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON is not enough: a top-level array such as [1] is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

// Reads an optional string; false when the key holds anything but a string or null.
bool readString(const QJsonObject& object, const char* key, std::optional<QString>& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    // Success without touching out, so a missing key and an explicit null look the same to the
    // caller: the optional stays empty.
    if (value.isUndefined() || value.isNull()) {
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    out = value.toString();
    return true;
}

// Same contract as readString, for a nested object: false means a wrong type, not a missing key.
bool readObject(const QJsonObject& object, const char* key, std::optional<QJsonObject>& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return true;
    }
    if (!value.isObject()) {
        return false;
    }
    out = value.toObject();
    return true;
}

}  // namespace

std::optional<LocalAPIRequestBodies::PairingCreate> LocalAPIRequestBodies::decodePairingCreate(
    const QByteArray& body) {
    const std::optional<QJsonObject> object = topLevelObject(body);
    if (!object) {
        return std::nullopt;
    }
    PairingCreate out;
    if (!readString(*object, "sourceApp", out.sourceApp) ||
        !readString(*object, "clientName", out.clientName) ||
        !readString(*object, "clientType", out.clientType) ||
        !readString(*object, "clientInstallId", out.clientInstallId) ||
        !readString(*object, "pluginId", out.pluginId)) {
        return std::nullopt;
    }
    const QJsonValue scopes = object->value(QLatin1String("requestedScopes"));
    // An absent or null list leaves requestedScopes unset, whereas [] sets it to an empty list, so
    // the two cases stay distinct.
    if (!scopes.isUndefined() && !scopes.isNull()) {
        if (!scopes.isArray()) {
            return std::nullopt;
        }
        QStringList list;
        for (const QJsonValue& scope : scopes.toArray()) {
            // One bad element refuses the whole body: ["a", 1] is not cut down to ["a"].
            if (!scope.isString()) {
                return std::nullopt;
            }
            list.append(scope.toString());
        }
        out.requestedScopes = list;
    }
    return out;
}

std::optional<LocalAPIRequestBodies::URLAdd> LocalAPIRequestBodies::decodeURLAdd(const QByteArray& body) {
    const std::optional<QJsonObject> object = topLevelObject(body);
    if (!object) {
        return std::nullopt;
    }
    URLAdd out;
    if (!readString(*object, "url", out.url) || !readString(*object, "title", out.title)) {
        return std::nullopt;
    }
    // All three are checked for type before any is unpacked; each stays empty when its key is
    // missing or null.
    std::optional<QJsonObject> favicon;
    std::optional<QJsonObject> source;
    std::optional<QJsonObject> metadata;
    if (!readObject(*object, "favicon", favicon) || !readObject(*object, "source", source) ||
        !readObject(*object, "metadata", metadata)) {
        return std::nullopt;
    }
    // An empty object still counts as present: "favicon": {} gives a Favicon with kind and value
    // both unset.
    if (favicon) {
        URLAdd::Favicon f;
        if (!readString(*favicon, "kind", f.kind) || !readString(*favicon, "value", f.value)) {
            return std::nullopt;
        }
        out.favicon = f;
    }
    if (source) {
        URLAdd::Source s;
        if (!readString(*source, "sourceApp", s.sourceApp) ||
            !readString(*source, "clientName", s.clientName) ||
            !readString(*source, "clientType", s.clientType)) {
            return std::nullopt;
        }
        out.source = s;
    }
    if (metadata) {
        std::map<QString, QString> m;
        for (auto it = metadata->begin(); it != metadata->end(); ++it) {
            // Stricter than readString: a null value is refused here, so {"a": null} fails the
            // whole body, while "metadata": null merely leaves the map unset.
            if (!it.value().isString()) {
                return std::nullopt;
            }
            m[it.key()] = it.value().toString();
        }
        out.metadata = m;
    }
    return out;
}

}  // namespace quenbrook
