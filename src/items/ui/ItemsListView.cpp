#include "items/ui/ItemsListView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quenbrook {

// Placeholder until the table lands.
ItemsListView::ItemsListView(ItemsManagerWrapper*, MainWindowFocusRouter*, std::function<void()>,
                             QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Items"), this));
}

ItemsListView::~ItemsListView() = default;

}  // namespace quenbrook
