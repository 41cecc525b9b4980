/*
 * GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
 * namespace, where the Qt types they take are declared.
 */
#pragma once

// Lets GoogleTest print Qt values in failure messages instead of their bytes.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}
// Hex keeps control bytes visible: the two bytes of "a\n" print as QByteArray(610a).
inline void PrintTo(const QByteArray& value, std::ostream* os) {
    *os << "QByteArray(" << value.toHex().toStdString() << ')';
}
inline void PrintTo(const QStringList& value, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < value.size(); ++i) {
        *os << (i ? ", " : "") << '"' << value[i].toStdString() << '"';
    }
    *os << ']';
}
inline void PrintTo(const QVariant& value, std::ostream* os) {
    *os << "QVariant(" << value.typeName() << ", " << value.toString().toStdString() << ')';
}
