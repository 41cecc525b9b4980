#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <variant>

namespace quenbrook {

// One issued token, known only by its hash.
struct TokenRecord {
    QString tokenHash;
    std::set<QString> scopes;
    QString sourceApp;
    QString clientName;
    QString clientType;
    std::optional<QString> clientInstallID;
    std::optional<QString> pluginID;
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;
    bool operator==(const TokenRecord&) const = default;
};

struct TokenValidationResult {
    enum class Kind { valid, invalid, expired };
    Kind kind = Kind::invalid;
    std::optional<TokenRecord> record;  // with `valid`
};

// A refused pairing request.
struct LocalAPIAuthError {
    // `failed`: the pairing could not be made for a reason of the program's own (answered as a
    // server error, never as the client's fault).
    enum class Kind { badRequest, rateLimited, failed };
    Kind kind = Kind::badRequest;
    QString field;
    QString message;
};

struct PendingPairing {
    struct Identity {
        QString sourceApp;
        QString clientName;
        QString clientType;
        std::optional<QString> clientInstallID;
        std::optional<QString> pluginID;
        std::optional<QString> requestOrigin;
        QStringList requestedScopes;
        bool operator==(const Identity&) const = default;
    };
    struct Approved {
        QString token;
        QStringList scopes;
        QString tokenType;
    };
    struct Denied {
        QString message;
    };
    struct Pending {};
    using Status = std::variant<Approved, Denied, Pending>;

    QString pairingID;
    Identity identity;
    std::optional<QString> origin;  // the extension page that asked, if one did
    QDateTime createdAt;
    Status status = Pending{};
};

struct PairingNotFound {};
using PairingStatusResult =
    std::variant<PendingPairing::Approved, PendingPairing::Denied, PendingPairing::Pending, PairingNotFound>;

// The answer to a pairing request: a new pairing was stored, an identical pending one was found (its
// id), or the request was refused.
struct CreatePairingResult {
    std::optional<QString> existingPairingID;
    std::optional<LocalAPIAuthError> error;
};

}  // namespace quenbrook
