#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace quenbrook {

// Exports the stored items, newest first, as a pretty-printed JSON array of their JSON form.
class QBJSONEntriesCommand {
  public:
    static constexpr QLatin1StringView kLimitArgument{"limit"};
    static constexpr QLatin1StringView kExportFailed{"The entries could not be exported."};

    explicit QBJSONEntriesCommand(QVariantMap arguments = {});

    // "limit" when it is a non-negative integer, else 0 (no limit).
    unsigned limit() const;
    // The JSON text; nothing (and the reason in `error`) when the store is not there or the bytes
    // are not UTF-8. Blocks until the items are fetched and encoded on a context of its own.
    std::optional<QString> performDefaultImplementation(QString* error = nullptr) const;

  private:
    QVariantMap arguments_;
};

}  // namespace quenbrook
