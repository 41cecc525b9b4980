#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>

namespace quenbrook {

// An integer entry field that keeps a bound value inside a closed range while the user types: every
// keystroke that leaves a number writes it clamped (the text stays as typed), Return writes and shows
// the clamped number or puts the value's text back, and losing the focus changes nothing. A value
// changed elsewhere replaces the text unless the field has the focus. Main thread only.
class NumberValidatedField : public QLineEdit {
    Q_OBJECT

  public:
    struct Binding {
        std::function<qint64()> get;
        std::function<void(qint64)> set;
    };

    NumberValidatedField(Binding value, qint64 lower, qint64 upper, int width, QWidget* parent = nullptr);

    // The owner tells the field that the bound value changed (from any source).
    void valueChanged();

    // A decimal integer with an optional single sign and nothing else, within 64 bits.
    static std::optional<qint64> parse(const QString& text);
    qint64 clamp(qint64 number) const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void textWasEdited(const QString& text);
    void submitted();
    void showValue();

    Binding value_;
    qint64 lower_;
    qint64 upper_;
};

}  // namespace quenbrook
