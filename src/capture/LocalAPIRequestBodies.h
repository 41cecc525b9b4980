#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace quenbrook {

// The JSON bodies of the two writing routes. Keys are matched exactly; null counts as absent; unknown
// keys are ignored; a value of the wrong type, an empty body or anything but an object is invalid.
class LocalAPIRequestBodies {
  public:
    struct PairingCreate {
        std::optional<QString> sourceApp;
        std::optional<QString> clientName;
        std::optional<QString> clientType;
        std::optional<QString> clientInstallId;
        std::optional<QString> pluginId;
        std::optional<QStringList> requestedScopes;
    };

    struct URLAdd {
        struct Favicon {
            std::optional<QString> kind;
            std::optional<QString> value;
        };
        struct Source {
            std::optional<QString> sourceApp;
            std::optional<QString> clientName;
            std::optional<QString> clientType;
        };
        std::optional<QString> url;
        std::optional<QString> title;
        std::optional<Favicon> favicon;
        std::optional<Source> source;
        std::optional<std::map<QString, QString>> metadata;
    };

    static std::optional<PairingCreate> decodePairingCreate(const QByteArray& body);
    static std::optional<URLAdd> decodeURLAdd(const QByteArray& body);
};

}  // namespace quenbrook
