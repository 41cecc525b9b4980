#pragma once

#include "items/ui/ItemRowMetrics.h"

#include <QFont>
#include <QStyleOptionViewItem>

class QPainter;

namespace quenbrook {

class FileItem;
class FileIconView;

// Draws item rows. No state of its own: what one row shows comes in `Row`.
class ItemRowPainter {
  public:
    struct Row {
        FileItem* item = nullptr;
        // The row's icon: its image, or its placeholder symbol while the image loads.
        FileIconView* icon = nullptr;
        ItemRowLayout layout;
        QFont nameFont;
        QFont locationFont;
        bool extended = true;
        // The rename field covers the name line.
        bool nameHidden = false;
        // The hover button's opacity, 0 to 1.
        double hoverOpacity = 0.0;
    };

    // The row's background (selection, hover) as the style draws it, without the model's text or icon.
    // `option` has had the delegate's style options applied.
    static void paintBackground(QPainter* painter, QStyleOptionViewItem option);
    // The icon, the name line, the location line with its badge, the indicators and the hover button.
    static void paintContent(QPainter* painter, const QStyleOptionViewItem& option, const Row& row);
};

}  // namespace quenbrook
