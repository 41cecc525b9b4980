#pragma once

#include <QString>

#include <stdexcept>

namespace quenbrook {

// A programming error caught at run time (a missing required argument, an abstract operation called
// on the base class). Thrown, not logged and skipped: carrying on would act on an unknown entity.
class InternalInconsistency : public std::logic_error {
  public:
    explicit InternalInconsistency(const QString& description)
        : std::logic_error(description.toStdString()), description_(description) {}
    const QString& description() const { return description_; }

    // Throws unless `condition` holds, with "Invalid parameter not satisfying: <parameter>".
    static void requireParameter(bool condition, const char* parameter) {
        if (!condition) {
            throw InternalInconsistency(
                QStringLiteral("Invalid parameter not satisfying: %1").arg(QString::fromLatin1(parameter)));
        }
    }

  private:
    QString description_;
};

}  // namespace quenbrook
