#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace quenbrook {

// The grouped form the settings panes share: sections with an optional header, rows inside them, and
// captions in a small secondary text.
namespace settingsform {

// The pane's top-level column.
QVBoxLayout* makeForm(QWidget* pane);
// A section with a header (none when empty) appended to the form; returns its rows' layout.
QVBoxLayout* addSection(QVBoxLayout* form, const QString& header);
// A caption: small, secondary colour, not selectable.
QLabel* makeCaption(const QString& text, QWidget* parent);
// A row: a text on the left, a flexible space, then what the caller adds.
QBoxLayout* addLabeledRow(QVBoxLayout* rows, const QString& text);
// Adds the row's control: the row's text becomes its label (the buddy a screen reader names it by)
// and its accessible name.
void addLabeledControl(QBoxLayout* row, QWidget* control);

}  // namespace settingsform

}  // namespace quenbrook
