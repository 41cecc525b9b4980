#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quenbrook {

// The symbol picker's data: every symbolic icon name of the icon theme (sorted), narrowed by the
// search text. Creating a model starts the load on a background queue; the result is applied on the
// main thread while the model still exists. Main thread only otherwise.
class QBSFSymbolPickerModel : public QObject {
    Q_OBJECT

  public:
    using Loader = std::function<QStringList()>;

    explicit QBSFSymbolPickerModel(QObject* parent = nullptr);
    ~QBSFSymbolPickerModel() override;

    QString searchText() const { return searchText_; }
    // Refilters on a change.
    void setSearchText(const QString& searchText);
    QStringList symbols() const { return symbols_; }
    bool isLoading() const { return isLoading_; }
    QStringList allSymbols() const { return allSymbols_; }

    // `allSymbols` narrowed to the names holding every token of the trimmed, lower-cased search text.
    QStringList filteredSymbols() const;
    // Sets `symbols` to `filteredSymbols` (the view does this when it is shown).
    void refilter();

    // Every name ending in "-symbolic" of the current theme, the themes it inherits, Adwaita and
    // "hicolor", each once, sorted; empty when nothing is readable.
    static QStringList loadSymbolNames();
    // The same over given theme folders and a given theme.
    static QStringList scanSymbolNames(const QStringList& searchPaths, const QString& themeName);
    // Ascending, case-insensitive, digit runs by value, stable.
    static void sortSymbolNames(QStringList& names);

    // Replaces what new models run in the background (tests hold a load open); empty restores the scan.
    static void setLoaderForTesting(Loader loader);

  Q_SIGNALS:
    void searchTextChanged(const QString& searchText);
    void symbolsChanged();
    void isLoadingChanged(bool isLoading);

  private:
    void applyLoadedSymbols(QStringList names);
    void setSymbols(QStringList symbols);

    QString searchText_;
    QStringList symbols_;
    bool isLoading_ = true;
    QStringList allSymbols_;
    std::shared_ptr<int> aliveToken_;
};

}  // namespace quenbrook
