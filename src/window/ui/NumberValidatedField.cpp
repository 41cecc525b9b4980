/*
 * Ties a line edit to a bound integer through the binding's get and set functions. Typed text
 * passes through parse and clamp before it is written, while showValue goes the other way and
 * replaces the text with the value. Only submitted does both, so text and value agree again after
 * Return.
 */
#include "window/ui/NumberValidatedField.h"

#include <QShowEvent>

#include <algorithm>

namespace quenbrook {

NumberValidatedField::NumberValidatedField(Binding value, qint64 lower, qint64 upper, int width,
                                           QWidget* parent)
    : QLineEdit(parent), value_(std::move(value)), lower_(lower), upper_(upper) {
    setFixedWidth(width);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    showValue();
    // User edits only: the texts the field sets itself are not keystrokes.
    connect(this, &QLineEdit::textEdited, this, &NumberValidatedField::textWasEdited);
    connect(this, &QLineEdit::returnPressed, this, &NumberValidatedField::submitted);
}

std::optional<qint64> NumberValidatedField::parse(const QString& text) {
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        start = 1;
    }
    // Empty text or a lone sign has no digits to convert.
    if (start >= text.size()) {
        return std::nullopt;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        // Checked by hand because toLongLong would also accept surrounding spaces.
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // Digits only from here; the conversion still refuses what does not fit in 64 bits.
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

qint64 NumberValidatedField::clamp(qint64 number) const {
    return std::max(lower_, std::min(number, upper_));
}

void NumberValidatedField::valueChanged() {
    if (!hasFocus()) {
        showValue();
    }
}

void NumberValidatedField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    // Only a show made by the program reloads the value; one from the window system, such as
    // un-minimising, keeps half-typed text.
    if (!event->spontaneous()) {
        showValue();
    }
}

void NumberValidatedField::textWasEdited(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    const std::optional<qint64> number = parse(text);
    if (!number) {
        return;
    }
    const qint64 clamped = clamp(*number);
    // With a range of 1 to 100, typing 250 writes 100 at the third digit, after 2 and 25. An
    // unchanged result is not written again.
    if (clamped != value_.get()) {
        value_.set(clamped);
    }
}

void NumberValidatedField::submitted() {
    const std::optional<qint64> number = text().isEmpty() ? std::nullopt : parse(text());
    if (number) {
        const qint64 clamped = clamp(*number);
        value_.set(clamped);
        setText(QString::number(clamped));
    } else {
        showValue();
    }
}

void NumberValidatedField::showValue() {
    setText(QString::number(value_.get()));
}

}  // namespace quenbrook
