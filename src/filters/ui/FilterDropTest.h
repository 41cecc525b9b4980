#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

class QUrl;
class QWidget;

namespace quenbrook {

class Filter;
class QBIndexSettings;

// The rule editor's drop test: whether a file dropped on its drop view passes the filter being edited
// and the global tracking rules, told in a read-only popup under the view.
class FilterDropTest {
  public:
    // The first line and its colour, the global-rules part (empty when those rules take the file), and
    // the whole as rich text with every outside text escaped.
    struct Result {
        QString firstLine;
        QColor firstColor;
        QString secondPart;
        QString html;
    };
    // `globalRules` null: the file is checked against the filter only.
    static Result resultFor(Filter& filter, const QBIndexSettings* globalRules, const QUrl& url);

    // Shows `result` in a popup (a child of `window`, named "dropTestPopup") under `anchor`; it replaces
    // one still shown. The next click or key anywhere in the program closes it and still goes where it
    // was aimed (a click on Apply applies, Ctrl+W closes the window), as does the program losing the
    // keyboard to another one.
    void show(const Result& result, QWidget* anchor, QWidget* window);
    void close();

  private:
    QPointer<QWidget> popup_;
};

}  // namespace quenbrook
