/*
 * Lays out settings panes from nested box layouts: a form holds sections, a section holds rows,
 * and a row holds a text and its control. Each step takes its parent widget from the layout it is
 * given, so the calls go from the outside in.
 */
#include "window/ui/SettingsForm.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace quenbrook::settingsform {

QVBoxLayout* makeForm(QWidget* pane) {
    auto* form = new QVBoxLayout(pane);
    form->setContentsMargins(16, 16, 16, 16);
    form->setSpacing(12);
    return form;
}

QVBoxLayout* addSection(QVBoxLayout* form, const QString& header) {
    auto* box = new QGroupBox(header, form->parentWidget());
    auto* rows = new QVBoxLayout(box);
    rows->setSpacing(8);
    form->addWidget(box);
    return rows;
}

QLabel* makeCaption(const QString& text, QWidget* parent) {
    auto* caption = new QLabel(text, parent);
    caption->setWordWrap(true);
    caption->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font = caption->font();
    // Scaled from the label's own font, so a 10 point font gives 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    caption->setFont(font);
    caption->setForegroundRole(QPalette::PlaceholderText);
    return caption;
}

QBoxLayout* addLabeledRow(QVBoxLayout* rows, const QString& text) {
    auto* row = new QHBoxLayout;
    row->setAlignment(Qt::AlignVCenter);
    row->addWidget(new QLabel(text, rows->parentWidget()));
    row->addStretch(1);
    rows->addLayout(row);
    return row;
}

// The first label in the row names the control, without trailing colons: "Theme:" gives "Theme". A
// row with no label still gets the control, but no name.
void addLabeledControl(QBoxLayout* row, QWidget* control) {
    for (int index = 0; index < row->count(); ++index) {
        if (auto* label = qobject_cast<QLabel*>(row->itemAt(index)->widget())) {
            label->setBuddy(control);
            QString name = label->text();
            while (name.endsWith(QLatin1Char(':'))) {
                name.chop(1);
            }
            control->setAccessibleName(name);
            // A compound control (the hot-key recorder) is spoken through the parts that take the focus.
            for (QWidget* part : control->findChildren<QWidget*>()) {
                // Parts that already have a name keep it.
                if (part->focusPolicy() != Qt::NoFocus && part->accessibleName().isEmpty()) {
                    part->setAccessibleName(name);
                }
            }
            break;
        }
    }
    row->addWidget(control);
}

}  // namespace quenbrook::settingsform
