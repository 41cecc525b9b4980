#pragma once

#include <QListWidget>
#include <QStringList>

namespace quenbrook {

class MainWindowFocusRouter;

// STAND-IN for the favorites panel until it lands: a plain list of names. It selects its first row on
// each new selection request when nothing is selected, lends its key actions to the items table while
// it has the focus, and leaves Left and Right to the window.
class StandInFavoritesPanel : public QListWidget {
    Q_OBJECT

  public:
    explicit StandInFavoritesPanel(MainWindowFocusRouter* focusRouter, QWidget* parent = nullptr);
    ~StandInFavoritesPanel() override;

    void setFavorites(const QStringList& names);
    // Each new value asks for a selected favorite.
    void setSelectionRequest(int request);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void lendKeyActions(bool lend);

    MainWindowFocusRouter* focusRouter_;
    int selectionRequest_ = 0;
};

}  // namespace quenbrook
