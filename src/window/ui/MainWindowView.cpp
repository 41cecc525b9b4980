#include "window/ui/MainWindowView.h"

#include "items/ui/ItemsListView.h"

#include <QVBoxLayout>

namespace quenbrook {

MainWindowView::MainWindowView(ItemsManagerWrapper* itemsManager, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ItemsListView(itemsManager, &focusRouter_, {}, this));
}

MainWindowView::~MainWindowView() = default;

}  // namespace quenbrook
