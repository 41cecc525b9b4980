#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quenbrook {

// The icon pickers' search bar: a magnifier, a borderless search field and, while the field holds
// text, a clear button, on a rounded tinted background. Return in the field is taken here and
// reported as `submitted`, so that a dialog's default button around the picker does not fire.
class IconPickerSearchBar : public QWidget {
    Q_OBJECT

  public:
    explicit IconPickerSearchBar(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QToolButton* clearButton() const { return clearButton_; }
    // Sets the field's text unless it already holds it.
    void setText(const QString& text);

  Q_SIGNALS:
    void textEdited(const QString& text);
    void submitted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void updateSymbols();

    QLabel* magnifier_ = nullptr;
    QLineEdit* field_ = nullptr;
    QToolButton* clearButton_ = nullptr;
};

// The secondary text colour of a palette (labels, the search bar's symbols).
QColor iconPickerSecondaryColor(const QPalette& palette);
// The accent colour of a palette for a symbol drawn on the window: its highlight, made lighter on a dark
// window (darker on a light one) until it stands well out (4:1).
QColor iconPickerAccentColor(const QPalette& palette);
// A named symbol drawn at `pixels` in `color` (theme symbols are tinted; see tintedIconPixmap).
QPixmap iconPickerSymbolPixmap(const QString& symbolName, int pixels, const QColor& color,
                               qreal devicePixelRatio);

}  // namespace quenbrook
