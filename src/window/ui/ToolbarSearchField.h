#pragma once

#include <QLineEdit>
#include <QSize>

#include <functional>
#include <optional>

namespace quenbrook {

class MainWindowFocusRouter;

// The "Filter by name..." field in the main window's toolbar. Its text is bound both ways to the
// host's search text; Up and Down hand the focus to the items table; Escape clears the text, and in an
// empty field goes on to the window, which puts itself and the program away. It registers itself in the
// window's focus router so the items table can send the focus back here.
class ToolbarSearchField : public QLineEdit {
    Q_OBJECT

  public:
    static constexpr int kHeight = 36;
    static constexpr int kMinimumWidth = 120;
    static constexpr int kMaximumWidth = 320;
    static constexpr int kIdealWidth = 240;

    // The host owns the text: `get` reads it, `set` writes it. In the program: `MainWindowView`
    // (window/ui/MainWindowView.cpp), whose `setSearchText` hands the text on to the list.
    struct TextBinding {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };

    ToolbarSearchField(TextBinding text, MainWindowFocusRouter* focusRouter, QWidget* parent = nullptr);

    // Takes a change of the bound text made elsewhere into the field (an equal text is not written
    // back, so typing is not disturbed) and registers the field in the router again.
    void syncFromBinding();

    // The width within the field's limits for a proposed width (the ideal one when none is proposed);
    // the height is fixed.
    static QSize sizeThatFits(std::optional<int> proposedWidth);
    QSize sizeHint() const override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Escape in the field: clears a text there is; false for an empty field.
    bool clearOnEscape();

    TextBinding text_;
    MainWindowFocusRouter* focusRouter_;
};

}  // namespace quenbrook
