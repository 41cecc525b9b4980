/*
 * Works out the verdict on a dropped file, then shows it in a frameless popup below the drop view.
 * resultFor opens no window and keeps nothing; show needs only the rich text of its Result. The
 * popup is held by a guarded pointer and owns its event watcher as a child, so deleting the popup
 * by any route also ends the watching. Since show calls close first, one FilterDropTest has at
 * most one popup.
 */
#include "filters/ui/FilterDropTest.h"

#include "model/Filter.h"
#include "model/QBIndexSettings.h"
#include "platform/foundation/StringTable.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace quenbrook {

using platform::StringTable;

namespace {

// Watches the whole program while the answer shows: the first click or key anywhere closes the answer
// and is left to go on to its target, and so does the program losing the keyboard to another one. A
// popup that grabbed the pointer and the keyboard would instead swallow that click or key.
class DropTestCloser : public QObject {
  public:
    explicit DropTestCloser(QWidget* popup) : QObject(popup), popup_(popup) {
        qApp->installEventFilter(this);
    }
    ~DropTestCloser() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::KeyPress:
            // Sent before a shortcut fires. A key that is a shortcut may never arrive as a
            // KeyPress, so without this case Ctrl+W would leave the answer up.
            case QEvent::ShortcutOverride:
            case QEvent::Wheel:
                closePopup();
                break;
            case QEvent::ApplicationStateChange:
                // The event also comes when the program becomes active, which must not close the
                // answer.
                if (qApp->applicationState() != Qt::ApplicationActive)
                    closePopup();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void closePopup() {
        // Taken off before the close, so that no later event closes the popup a second time while
        // its deletion is pending.
        qApp->removeEventFilter(this);
        if (popup_)
            popup_->close();
    }

    QPointer<QWidget> popup_;
};

}  // namespace

FilterDropTest::Result FilterDropTest::resultFor(Filter& filter, const QBIndexSettings* globalRules,
                                                 const QUrl& url) {
    Result result;
    const bool passes = filter.filterPathAtURL(url);
    result.firstLine = StringTable::format(passes ? StringTable::text("THE FILE WILL PASS FILTER %@")
                                                  : StringTable::text("THE FILE WON'T PASS FILTER %@"),
                                           {filter.localizedTitle()});
    result.firstColor = passes ? QColor::fromRgbF(0, 0.5, 0, 1) : QColor(Qt::red);
    QString reason;
    // Asked whatever the filter answered, so a file the filter refuses can carry this part too.
    if (globalRules && !globalRules->acceptsPath(url.toLocalFile(), &reason))
        result.secondPart = StringTable::format(
            StringTable::text("BUT THE FILE DOESN'T PASS THE GLOBAL FILE TRACKING SETTINGS. REASON:\n %@"),
            {reason});
    // Escaping goes first; the other way round, the line breaks put in for newlines would be
    // escaped and shown as text.
    const auto html = [](const QString& part) {
        return part.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    // Both values go into one arg call, which fills the places in a single pass: a filter title
    // holding "%1" stays as typed.
    result.html = QStringLiteral("<div align=\"center\" style=\"font-size:12pt; color:%1\">%2</div>")
                      .arg(result.firstColor.name(), html(result.firstLine));
    if (!result.secondPart.isEmpty())
        result.html += QStringLiteral("<div align=\"center\" style=\"font-size:11pt; color:%1\">%2</div>")
                           .arg(QColor(Qt::red).name(), html(result.secondPart));
    return result;
}

void FilterDropTest::show(const Result& result, QWidget* anchor, QWidget* window) {
    close();
    // A tip-like window: shown without taking the keyboard or the pointer from the window under it.
    auto* popup = new QFrame(window, Qt::ToolTip | Qt::FramelessWindowHint);
    popup->setObjectName(QStringLiteral("dropTestPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(10, 5, 10, 5);
    auto* label = new QLabel(popup);
    label->setObjectName(QStringLiteral("dropTestText"));
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setText(result.html);
    layout->addWidget(label);
    // Sized before the move, because the centring below uses the popup's width. With the anchor's
    // middle at x 600 and a popup 120 wide, its left edge lands at 540.
    popup->adjustSize();
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    popup->move(below.x() - popup->width() / 2, below.y());
    popup_ = popup;
    popup->show();
    new DropTestCloser(popup);
}

void FilterDropTest::close() {
    // Deletes at once instead of closing. The pointer is null when the popup has already gone, and
    // deleting null does nothing.
    delete popup_;
}

}  // namespace quenbrook
