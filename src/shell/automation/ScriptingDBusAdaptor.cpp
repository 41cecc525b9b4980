/*
 * Carries the scripting commands and element queries over D-Bus. Each slot wraps its work in
 * answerAfterLaunch, which runs it at once or leaves it with the call gate until the launch is
 * over. The work itself goes to the command classes, the add pipeline or ScriptingElements, and
 * elements come back as property maps. Errors go out through refuse(), which counts them in
 * gRefusalsSent so that a held call does not get a second reply.
 */
#include "shell/automation/ScriptingDBusAdaptor.h"

#include "capture/RawURLReader.h"
#include "capture/URLAddPipeline.h"
#include "capture/URLSchemeError.h"
#include "kit/DBusNames.h"
#include "kit/SharedConstants.h"
#include "model/FileItem.h"
#include "model/Filter.h"
#include "platform/desktop/SingleInstance.h"
#include "shell/automation/QBAddEntryScriptCommand.h"
#include "shell/automation/QBJSONEntriesCommand.h"
#include "shell/automation/QBRefreshEntriesCommand.h"
#include "shell/automation/QBServiceProvider.h"
#include "shell/automation/ScriptingCallGate.h"
#include "shell/automation/ScriptingElements.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QUrl>

#include <optional>
#include <string_view>
#include <type_traits>

namespace quenbrook {

namespace {

// Compares through std::string_view so the result is a constant expression; the asserts below then
// stop the build when two copies of a name drift apart.
constexpr bool sameText(QLatin1StringView a, QLatin1StringView b) {
    return std::string_view(a.data(), static_cast<size_t>(a.size())) ==
           std::string_view(b.data(), static_cast<size_t>(b.size()));
}
// The names the native-messaging host calls are the ones registered here.
static_assert(sameText(kDBusScriptingInterface, ScriptingDBusAdaptor::kInterface));
static_assert(sameText(kDBusServiceName, platform::SingleInstance::kServiceName));
static_assert(sameText(kDBusObjectPath, platform::SingleInstance::kObjectPath));

// How many refusals were sent so far: a held call that ends in one sends no other reply.
int gRefusalsSent = 0;

// Runs `body` now; or, while the launch is going on, holds the call and runs it after the launch,
// sending its answer (or the refusal it makes) then.
template <typename Body>
auto answerAfterLaunch(const QDBusMessage& message, Body body) -> decltype(body()) {
    using Result = decltype(body());
    // The lambda copies the message and the body because it may run long after the slot has
    // returned and its arguments are gone.
    const bool held = ScriptingCallGate::shared().hold(message, [message, body] {
        const int refusals = gRefusalsSent;
        if constexpr (std::is_void_v<Result>) {
            body();
            // An unchanged count means the body did not refuse, so the empty success reply is
            // still owed. If it went from 4 to 5, the error was the reply, and a second one must
            // not follow.
            if (gRefusalsSent == refusals) {
                QDBusConnection::sessionBus().send(message.createReply());
            }
        } else {
            const Result result = body();
            if (gRefusalsSent == refusals) {
                QDBusConnection::sessionBus().send(message.createReply(QVariant::fromValue(result)));
            }
        }
    });
    if (held) {
        // Only fills the slot's return type: hold() has marked the reply as delayed, so Qt does
        // not send this value.
        return Result();
    }
    return body();
}

QList<QVariantMap> entryProperties(const std::vector<FileItem*>& items) {
    QList<QVariantMap> list;
    for (const FileItem* item : items) {
        if (item) {
            list << ScriptingElements::propertiesOfEntry(*item);
        }
    }
    return list;
}

// The scripting properties of a filter or an entry; nothing for anything else (or nothing).
std::optional<QVariantMap> elementProperties(const platform::ManagedObject* object) {
    // A dynamic_cast of null yields null, so a missing object falls through both tests to nullopt.
    if (const auto* filter = dynamic_cast<const Filter*>(object)) {
        return ScriptingElements::propertiesOfFilter(*filter);
    }
    if (const auto* item = dynamic_cast<const FileItem*>(object)) {
        return ScriptingElements::propertiesOfEntry(*item);
    }
    return std::nullopt;
}

}  // namespace

ScriptingDBusAdaptor::ScriptingDBusAdaptor(QObject* host) : QDBusAbstractAdaptor(host) {
    // Element lists travel as "aa{sv}".
    qDBusRegisterMetaType<QList<QVariantMap>>();
}

void ScriptingDBusAdaptor::refuse(const QDBusMessage& message, const QString& name, const QString& text) {
    // Only a method call can take an error reply; for another message the slot's return value is
    // all the caller gets, and the refusal is not counted.
    if (message.type() != QDBusMessage::MethodCallMessage) {
        return;
    }
    // The error is the reply: the slot's own return value is then not sent.
    message.setDelayedReply(true);
    ++gRefusalsSent;
    QDBusConnection::sessionBus().send(message.createErrorReply(name, text));
}

// Sends the refusal itself when the key is unknown, so a slot that gets false just returns an
// empty value.
bool ScriptingDBusAdaptor::checkKey(const QString& key, const QDBusMessage& message) {
    if (ScriptingElements::delegateHandlesKey(key)) {
        return true;
    }
    refuse(message, kDBusErrorInvalidArgument, QStringLiteral("No elements named \"%1\"").arg(key));
    return false;
}

void ScriptingDBusAdaptor::AddRecent(const QStringList& urls, const QVariantMap& arguments,
                                     const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> void {
        // Texts that parse as URLs travel as URLs, the rest as text, so the command tells them apart.
        QVariantList direct;
        for (const QString& text : urls) {
            const QUrl url(text, QUrl::StrictMode);
            // The scheme test is needed beside isValid(): "/tmp/a" is also a valid, relative QUrl,
            // yet has to stay text.
            if (QBServiceProvider::hasURLScheme(text) && url.isValid()) {
                direct << QVariant(url);
            } else {
                direct << QVariant(text);
            }
        }
        QVariantMap texts;
        for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) {
            texts.insert(it.key(), it.value().toString());
        }
        const QStringList refused = QBAddEntryScriptCommand(direct, texts).performDefaultImplementation();
        if (refused.isEmpty()) {
            return;
        }
        QStringList quoted;
        for (const QString& entry : refused) {
            quoted << QStringLiteral("\"%1\"").arg(entry);
        }
        // The entries are filled in last, so a "%20" inside one is not taken for a placeholder by
        // a later arg(). With one bad entry out of three the text starts "Refused 1 of 3 entries".
        refuse(message, kDBusErrorInvalidArgument,
               QStringLiteral("Refused %1 of %2 entries (not a file URL): %3; the others were added")
                   .arg(refused.size())
                   .arg(urls.size())
                   .arg(quoted.join(QStringLiteral(", "))));
    });
}

void ScriptingDBusAdaptor::AddPage(const QString& addURL, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> void {
        // The scheme is compared without regard to case, and a text with another one is refused
        // before the pipeline sees it.
        if (RawURLReader::splitRawURL(addURL).scheme.compare(QLatin1String(kAddURLScheme),
                                                             Qt::CaseInsensitive) != 0) {
            refuse(message, kDBusErrorInvalidArgument, QStringLiteral("Not a %1 URL").arg(kAddURLScheme));
            return;
        }
        const URLAddSubmissionResult result = URLAddPipeline::handleAddURL(addURL);
        switch (result.kind) {
            // Both end without an error, so the caller cannot tell a page that was left out from
            // one that was stored.
            case URLAddSubmissionResult::Kind::accepted:
            case URLAddSubmissionResult::Kind::filtered:
                return;
            case URLAddSubmissionResult::Kind::rateLimited:
                refuse(message, kDBusErrorRateLimited, URLSchemeError::kRateLimitExceededText);
                return;
            case URLAddSubmissionResult::Kind::invalidURL:
                refuse(message, kDBusErrorInvalidArgument, QStringLiteral("Not a page request"));
                return;
        }
    });
}

void ScriptingDBusAdaptor::Refresh(const QDBusMessage& message) {
    return answerAfterLaunch(message,
                             [=]() -> void { QBRefreshEntriesCommand().performDefaultImplementation(); });
}

void ScriptingDBusAdaptor::RefreshFilters(const QStringList& uniqueIDs, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> void {
        // All IDs are resolved before the command runs: one unknown ID ends the call with an error
        // and no filter is refreshed, not even those found before it.
        std::vector<Filter*> filters;
        for (const QString& id : uniqueIDs) {
            Filter* filter = ScriptingElements::valueInFiltersWithUniqueID(id);
            if (!filter) {
                refuse(message, kDBusErrorNoSuchElement, QStringLiteral("No filter with ID %1").arg(id));
                return;
            }
            filters.push_back(filter);
        }
        QBRefreshEntriesCommand(filters).performDefaultImplementation();
    });
}

void ScriptingDBusAdaptor::RefreshFiltersAtIndices(const QList<uint>& indices, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> void {
        // The list is read once, so all indices refer to the same order.
        const std::vector<Filter*> all = ScriptingElements::filters();
        std::vector<Filter*> filters;
        for (const uint index : indices) {
            // With three filters, indices 0 and 3 refuse the whole call: 3 is past the end, and
            // the refresh below is not reached.
            if (index >= all.size()) {
                refuse(message, kDBusErrorNoSuchElement, QStringLiteral("No filter at index %1").arg(index));
                return;
            }
            filters.push_back(all[index]);
        }
        QBRefreshEntriesCommand(filters).performDefaultImplementation();
    });
}

QString ScriptingDBusAdaptor::JSONEntries(uint limit, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> QString {
        QString error;
        // The command reports failure as an empty optional and puts the reason in error, which
        // becomes the text of the D-Bus error.
        const auto text = QBJSONEntriesCommand({{QString(QBJSONEntriesCommand::kLimitArgument), limit}})
                              .performDefaultImplementation(&error);
        if (!text) {
            refuse(message, kDBusErrorFailed, error);
            return {};
        }
        return *text;
    });
}

uint ScriptingDBusAdaptor::Count(const QString& key, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> uint {
        // The 0 is not what the caller sees: checkKey has already replied with an error, which
        // sets a bad key apart from an empty list.
        if (!checkKey(key, message)) {
            return 0;
        }
        if (key == QLatin1String(ScriptingElements::kFiltersKey)) {
            return static_cast<uint>(ScriptingElements::filters().size());
        }
        if (key == QLatin1String(ScriptingElements::kSelectedEntriesKey)) {
            return static_cast<uint>(ScriptingElements::selectedEntries().size());
        }
        // checkKey lets three keys through and two are handled above, so this is the entries case.
        return static_cast<uint>(ScriptingElements::entries().size());
    });
}

QList<QVariantMap> ScriptingDBusAdaptor::Elements(const QString& key, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> QList<QVariantMap> {
        if (!checkKey(key, message)) {
            return {};
        }
        if (key == QLatin1String(ScriptingElements::kFiltersKey)) {
            QList<QVariantMap> list;
            for (const Filter* filter : ScriptingElements::filters()) {
                // Relies on filters() holding no null pointers, as each one is dereferenced.
                list << ScriptingElements::propertiesOfFilter(*filter);
            }
            return list;
        }
        if (key == QLatin1String(ScriptingElements::kSelectedEntriesKey)) {
            return entryProperties(ScriptingElements::selectedEntries());
        }
        return entryProperties(ScriptingElements::entries());
    });
}

QVariantMap ScriptingDBusAdaptor::ElementByID(const QString& key, const QString& uniqueID,
                                              const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> QVariantMap {
        if (!checkKey(key, message)) {
            return {};
        }
        // The optional is empty both for an ID that finds nothing and for an object that is
        // neither filter nor entry; both end in the same NoSuchElement error.
        if (std::optional<QVariantMap> properties =
                elementProperties(ScriptingElements::valueWithUniqueID(uniqueID, key))) {
            return *properties;
        }
        refuse(message, kDBusErrorNoSuchElement,
               QStringLiteral("No element of \"%1\" with ID %2").arg(key, uniqueID));
        return {};
    });
}

QVariantMap ScriptingDBusAdaptor::ElementAtIndex(const QString& key, uint index,
                                                 const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> QVariantMap {
        if (!checkKey(key, message)) {
            return {};
        }
        // A null from valueAtIndex gives an empty optional, so an index with no element ends in
        // the error below.
        if (std::optional<QVariantMap> properties =
                elementProperties(ScriptingElements::valueAtIndex(index, key))) {
            return *properties;
        }
        refuse(message, kDBusErrorNoSuchElement,
               QStringLiteral("No element of \"%1\" at index %2").arg(key).arg(index));
        return {};
    });
}

QList<QVariantMap> ScriptingDBusAdaptor::FilterEntries(const QString& uniqueID, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> QList<QVariantMap> {
        const Filter* filter = ScriptingElements::valueInFiltersWithUniqueID(uniqueID);
        if (!filter) {
            refuse(message, kDBusErrorNoSuchElement, QStringLiteral("No filter with ID %1").arg(uniqueID));
            return {};
        }
        // A filter without entries answers with an empty list and no error; the error above is for
        // a filter that is not found.
        return entryProperties(filter->entries());
    });
}

QList<QVariantMap> ScriptingDBusAdaptor::FilterEntriesAtIndex(uint index, const QDBusMessage& message) {
    return answerAfterLaunch(message, [=]() -> QList<QVariantMap> {
        // valueAtIndex returns the base type. The cast passes null through, so the one test below
        // covers a missing filter too.
        const auto* filter = dynamic_cast<const Filter*>(
            ScriptingElements::valueAtIndex(index, QString(ScriptingElements::kFiltersKey)));
        if (!filter) {
            refuse(message, kDBusErrorNoSuchElement, QStringLiteral("No filter at index %1").arg(index));
            return {};
        }
        return entryProperties(filter->entries());
    });
}

}  // namespace quenbrook
