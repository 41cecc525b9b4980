// Draws every built-in, legacy, symbol and emoji icon on one sheet in the build folder, so a person can
// look at all of them at once after a change to the artwork or the renderer.
#include "model/QBFilterIconRenderer.h"

#include "TempHome.h"

#include <QCoreApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

using quenbrook::QBFilterIconRenderer;

namespace {

// One line of the sheet: a title, the names to draw and the renderer call that turns a name into
// an icon, which may be null.
struct SheetRow {
    QString title;
    QStringList names;
    std::function<QIcon(const QString&)> icon;
};

// Template icons take a tint as they would in a list; full-colour ones are drawn as they are.
QImage tinted(const QIcon& icon, int size, QColor tint) {
    // A device pixel ratio of 1.0 keeps the image at the asked size in real pixels, and the format
    // has the alpha channel that the tinting relies on.
    QImage image =
        icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (icon.isMask()) {
        QPainter painter(&image);
        // SourceIn keeps the image's alpha and takes the colour from the fill, so the tint covers
        // the shape and leaves the background clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    return image;
}

TEST(FilterIconSheet, IsWrittenToTheBuildFolder) {
    quenbrook::test::TempHome home;
    // Starts from an empty cache, so the sheet shows icons drawn by the present code and not ones
    // kept from earlier.
    QBFilterIconRenderer::removeAllCachedIcons();
    const QStringList legacy = {
        QStringLiteral("c-all"),      QStringLiteral("c-app"),    QStringLiteral("c-documents"),
        QStringLiteral("c-download"), QStringLiteral("c-flag"),   QStringLiteral("c-folder"),
        QStringLiteral("c-image"),    QStringLiteral("c-movies"), QStringLiteral("c-music")};
    QStringList symbols;
    for (const QString& name : legacy) {
        // The symbol row uses the mapped names, so a legacy name and its symbol share a column in
        // the two rows.
        symbols.append(QBFilterIconRenderer::symbolForLegacyIconName(name));
    }
    // The last name is made up, to show what the sheet does with a symbol that can't be found.
    symbols << QStringLiteral("starred-symbolic") << QStringLiteral("no.such.symbol");
    const QList<SheetRow> rows = {
        {QStringLiteral("built-in"), QBFilterIconRenderer::builtInIconNames(),
         [](const QString& n) { return QBFilterIconRenderer::builtInIconWithName(n); }},
        {QStringLiteral("legacy"),
         legacy + QStringList{QStringLiteral("photo"), QStringLiteral("c-nonexistent")},
         [](const QString& n) { return QBFilterIconRenderer::legacyIconWithName(n, QString()); }},
        {QStringLiteral("symbol"), symbols,
         [](const QString& n) { return QBFilterIconRenderer::symbolImageWithName(n, QString()); }},
        {QStringLiteral("emoji"),
         {QStringLiteral("😀"), QStringLiteral("🦊"), QStringLiteral("🇯🇵"), QStringLiteral("❤️"),
          QStringLiteral("👩‍💻"), QStringLiteral("🍎🍏"), QStringLiteral("📁"), QStringLiteral("⭐"),
          QStringLiteral("A")},
         [](const QString& n) { return QBFilterIconRenderer::emojiImageWithString(n); }},
    };

    // A cell is 124 wide: the 40-pixel fields start at 4 and the 64-pixel enlargement runs from 48
    // to 112. Twenty more pixels of height per row leave room for the caption.
    constexpr int cell = 124, label = 72, icon = 32, zoom = 2;
    int columns = 0;
    for (const SheetRow& row : rows) {
        // The longest row sets the sheet's width; shorter rows leave white space at the right.
        columns = std::max(columns, int(row.names.size()));
    }
    QImage sheet(label + columns * cell, int(rows.size()) * (cell + 20), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    int drawn = 0;
    for (int r = 0; r < rows.size(); ++r) {
        const int top = r * (cell + 20);
        painter.setPen(Qt::black);
        painter.drawText(QRect(4, top, label - 8, cell), Qt::AlignVCenter, rows[r].title);
        for (int c = 0; c < rows[r].names.size(); ++c) {
            const QString& name = rows[r].names[c];
            const QIcon image = rows[r].icon(name);
            const int left = label + c * cell;
            // The 32-point icon at its size on a light and a dark field, and enlarged to show its edges.
            painter.fillRect(QRect(left + 4, top + 4, icon + 8, icon + 8), QColor(0xf0, 0xf0, 0xf0));
            painter.fillRect(QRect(left + 4, top + 48, icon + 8, icon + 8), QColor(0x30, 0x30, 0x38));
            painter.setPen(QColor(0xd0, 0xd0, 0xff));
            // The frame lies one pixel outside the enlarged icon, so it doesn't cover the edges
            // being looked at.
            painter.drawRect(QRect(left + 47, top + 3, icon * zoom + 1, icon * zoom + 1));
            if (!image.isNull()) {
                painter.drawImage(QPoint(left + 8, top + 8), tinted(image, icon, QColor(0x20, 0x40, 0x90)));
                painter.drawImage(QPoint(left + 8, top + 52), tinted(image, icon, Qt::white));
                // Scales the 32-pixel image instead of asking for a 64-pixel one. Without a
                // smoothing hint each pixel becomes a 2 by 2 block, which makes the edges easy to
                // judge.
                painter.drawImage(QRect(left + 48, top + 4, icon * zoom, icon * zoom),
                                  tinted(image, icon, QColor(0x20, 0x40, 0x90)));
                ++drawn;
            }
            // A null icon doesn't fail the test here; its caption turns red and gets "(none)".
            painter.setPen(image.isNull() ? Qt::red : Qt::black);
            painter.drawText(QRect(left, top + cell - 8, cell, 20), Qt::AlignCenter,
                             image.isNull() ? name + QStringLiteral(" (none)") : name);
        }
    }
    // Painting has to end before the image is saved.
    painter.end();
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/filter-icon-sheet.png");
    ASSERT_TRUE(sheet.save(path));
    std::printf("filter icon sheet: %s\n", qPrintable(path));
    // A coarse floor against a renderer that gives almost nothing. The legacy, symbol and emoji
    // rows alone hold 11 + 11 + 9 = 31 names, a few of them odd on purpose.
    EXPECT_GE(drawn, 30);
}

}  // namespace
