#include "shell/ui/StoreOpenAlert.h"

#include "platform/foundation/StringTable.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace quenbrook {

int StoreOpenAlert::runModal(const QString& message, const QString& informativeText,
                             const QStringList& buttons) {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(platform::StringTable::text("Quenbrook"));
    box.setText(message);
    box.setInformativeText(informativeText);
    std::vector<QAbstractButton*> added;
    for (const QString& title : buttons) {
        // ActionRole keeps the given order; the platform would otherwise sort by role.
        added.push_back(box.addButton(title, QMessageBox::ActionRole));
    }
    if (!added.empty()) {
        box.setDefaultButton(static_cast<QPushButton*>(added.front()));
    }
    box.exec();
    for (size_t i = 0; i < added.size(); ++i) {
        if (box.clickedButton() == added[i]) {
            return static_cast<int>(i);
        }
    }
    // Closed without a button (Escape): treat it as Quit, the second button.
    return added.size() > 1 ? 1 : 0;
}

}  // namespace quenbrook
