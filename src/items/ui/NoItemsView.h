#pragma once

#include <QWidget>

class QLabel;

namespace quenbrook {

// The items list while it has no items: a magnifier over a page, "No Items" and a two-line hint,
// centred in all the space it gets.
class NoItemsView : public QWidget {
    Q_OBJECT

  public:
    static constexpr QLatin1StringView kSymbolName{"doc.text.magnifyingglass"};
    static constexpr QLatin1StringView kTitleKey{"No Items"};
    static constexpr const char* kHintKey =
        "Items matching your filter will appear here.\nTry changing the filter or adding files.";
    static constexpr int kSymbolPointSize = 48;
    static constexpr int kSpacing = 12;

    explicit NoItemsView(QWidget* parent = nullptr);

    QString titleText() const;
    QString hintText() const;

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void applyStyle();

    QLabel* symbol_;
    QLabel* title_;
    QLabel* hint_;
};

}  // namespace quenbrook
