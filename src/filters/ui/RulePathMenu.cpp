/*
 * Connects the rule table's path menu and cloud button to edits of its list model. One hidden path
 * control is reused for every row: `popUp` aims it at the clicked row and routes the chosen path
 * to `changeFolder`. The cloud button opens a folder chooser whose answer goes through the model's
 * `pathAdder`, which checks that the list has not moved on.
 */
#include "filters/ui/RulePathMenu.h"

#include "filters/ui/RuleListModel.h"
#include "filters/ui/RuleTableView.h"
#include "kit/StringUtils.h"
#include "kit/ui/FolderChooser.h"
#include "kit/ui/QBPathControl.h"
#include "model/FilterAttribute.h"
#include "platform/foundation/StringTable.h"

#include <QFileInfo>
#include <QItemSelectionModel>

namespace quenbrook {

RulePathMenu::RulePathMenu(RuleTableView* table)
    : QObject(table), table_(table), control_(new QBPathControl(table->viewport())) {
    control_->setObjectName(QStringLiteral("pathMenuControl"));
    control_->hide();
    connect(table, &RuleTableView::pathMenuRequested, this, &RulePathMenu::popUp);
    connect(table, &RuleTableView::cloudButtonClicked, this, &RulePathMenu::chooseCloudFolder);
}

// `control` is in viewport coordinates, as the path control is a child of the viewport.
void RulePathMenu::popUp(int row, const QRect& control) {
    RuleListModel* rules = table_->rules();
    FilterAttribute* rule = rules->ruleAt(row);
    if (!rules->filter() || rules->step().listKind != RuleListKind::Folders || !rule || rule->isDeleted() ||
        rule->value() == RuleListModel::kCloudFolderPath)
        return;
    // Each call connects `pathChosen` anew with its own rule. Without dropping the earlier
    // connection, one choice would also change the rules of menus opened before.
    control_->disconnect(this);
    control_->setGeometry(control);
    control_->setPath(stringByExpandingTildeInPathWithRealHome(rule->value()));
    // Folders only in step 1; excluded paths may be files too.
    control_->setAllowsFiles(rules->step().attributeType == FilterAttribute::ExcludedFolder);
    control_->setWillPopUpMenu([this, row](QBPathControl*, QMenu*) {
        // The menu acts on the row whose path opened it.
        const QModelIndex index = table_->rules()->index(row, 0);
        table_->selectionModel()->select(index,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table_->setCurrentIndex(index);
    });
    // The copy held by the connection keeps the context alive until the next `popUp`, so a newer
    // context cannot take the same address and pass the comparison.
    const auto context = rules->context();
    connect(control_, &QBPathControl::pathChosen, this, [rules, rule, context](const QString& path) {
        // Only while the list still edits the same scratch context: the rule is one of its objects.
        if (rules->context() == context)
            rules->changeFolder(rule, path);
    });
    control_->popUpMenu();
}

QMenu* RulePathMenu::menu() const {
    return control_->menu();
}

void RulePathMenu::chooseCloudFolder() {
    if (!table_->rules()->filter())
        return;
    const QString library = stringByExpandingTildeInPathWithRealHome(QStringLiteral("~/Library"));
    if (!QFileInfo(library).isDir())
        return;
    FolderChooser::Options options;
    options.directory = library;
    options.prompt = platform::StringTable::text(QStringLiteral("Select \"Mobile Documents\" folder"));
    // Only the last path component is checked, so a folder of that name elsewhere is enabled too.
    options.shouldEnable = [](const QString& path) {
        return QFileInfo(path).fileName() == QLatin1String("Mobile Documents");
    };
    FolderChooser::shared().chooseFolders(table_->window(), options,
                                          [add = table_->rules()->pathAdder()](const QStringList& paths) {
                                              // The adder was made when the chooser opened, so it
                                              // is bound to the filter and rule type of that
                                              // moment.
                                              if (!paths.isEmpty())
                                                  add(paths);
                                          });
}

}  // namespace quenbrook
