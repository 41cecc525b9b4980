#pragma once

#include <QString>
#include <QStringList>

namespace quenbrook {

// Finds the address texts of a page's icon links with the two link patterns (href before rel, then
// rel before href), in that order, each in document order.
//
// The patterns run on one `<link …>` element at a time, never on the whole page: an element ends at
// the first ">" outside quotes (with unbalanced quotes, at the first ">"), and an element longer than
// the cap or stuffed with attributes is passed over. A hostile page
// cannot make the patterns backtrack across the whole document, while an inline SVG or a base64
// data-URL icon still matches.
class IconLinkScanner {
  public:
    static constexpr qsizetype kElementCap = 128 * 1024;
    // The patterns try every href against every rel of an element; an element that names either
    // more often than this is no link a browser would take an icon from, and is passed over.
    static constexpr qsizetype kMaxAttributeMentions = 8;

    static QStringList iconHrefs(QStringView html);

    static const QString& hrefFirstPattern();
    static const QString& relFirstPattern();
};

}  // namespace quenbrook
