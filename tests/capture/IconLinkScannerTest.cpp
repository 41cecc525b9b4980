/*
 * Holds the element-by-element icon scan to the answers of its two regular expressions. On the
 * parameterized pages, wholeDocumentScan runs both patterns over the full text and iconHrefs must
 * return the same list in the same order. The plain tests then fix literal answers where length or
 * nesting matters: an inline SVG, a large data URL, an element over the cap and a long run of
 * unclosed tags.
 */
#include "capture/IconLinkScanner.h"

#include <QRegularExpression>

#include "CaseNames.h"

#include <gtest/gtest.h>

using quenbrook::IconLinkScanner;

namespace {

// The two patterns run over the whole document, as they were before elements were scanned one by one.
QStringList wholeDocumentScan(const QString& html) {
    // All matches of the first pattern are listed before any of the second, so the result need not
    // be in document order, and iconHrefs has to group its results the same way.
    QStringList found;
    const QRegularExpression first(IconLinkScanner::hrefFirstPattern(),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression second(IconLinkScanner::relFirstPattern(),
                                    QRegularExpression::CaseInsensitiveOption);
    for (auto it = first.globalMatch(html); it.hasNext();) {
        found.append(it.next().captured(1));
    }
    for (auto it = second.globalMatch(html); it.hasNext();) {
        // The href is group 2 in this pattern but group 1 in the other.
        found.append(it.next().captured(2));
    }
    return found;
}

// Pages as they are written in practice: the element scan must answer what the whole-document scan did.
struct PageCase {
    const char* name;
    const char* html;
};

class IconLinkScannerTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(IconLinkScannerTest, AgreesWithTheWholeDocumentScanOnRealPages) {
    const QString html = QString::fromUtf8(GetParam().html);
    EXPECT_EQ(IconLinkScanner::iconHrefs(html), wholeDocumentScan(html)) << GetParam().html;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, IconLinkScannerTest,
    ::testing::Values(
        PageCase{"TypicalHead",
                 "<!doctype html><html><head><meta charset=utf-8><title>T</title>\n"
                 "<link rel=\"stylesheet\" href=\"/a.css\">\n<link rel=\"icon\" type=\"image/png\" "
                 "sizes=\"32x32\" "
                 "href=\"/f32.png\">\n"
                 "<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/apple.png\">\n"
                 "<link href=\"/first.ico\" rel=\"shortcut icon\" "
                 "type=\"image/x-icon\"/>\n</head><body></body></html>"},
        PageCase{"UppercaseTabsAndSingleQuotes", "<LINK\tREL='ICON'\nHREF='/tabs.ico'>"},
        PageCase{"MaskIconAndManifest",
                 "<link rel=\"mask-icon\" href=\"/m.svg\" color=\"#5bbad5\"><link rel=\"manifest\" "
                 "href=\"/site.webmanifest\">"},
        PageCase{
            "DataURL",
            "<link rel=\"icon\" "
            "href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk\">"},
        PageCase{"LinkInsideScript",
                 "<link rel=\"preload\" href=\"/x.js\" as=\"script\"><script>var s='<link rel=\"icon\" "
                 "href=\"/js.png\">';</script>"},
        PageCase{"MixedQuotes", "<link rel='icon' href=\"/mixed-quotes.png'>"},
        PageCase{"NoSpaceBetweenAttributes",
                 "<link href=\"/a.png\"rel=\"icon\"><link rel=\"icon\"href=\"/b.png\">"},
        PageCase{"NoLinks", "no links at all"}),
    quenbrook::test::CaseNameOf{});

TEST(IconLinkScanner, InlineSvgWithAngleBracketsInsideQuotesMatches) {
    const QString html = QStringLiteral(
        "<link rel=\"icon\" href=\"data:image/svg+xml,<svg "
        "xmlns='http://www.w3.org/2000/svg'><text>Q</text></svg>\">");
    // Either kind of quote ends the captured value, so the single quote after xmlns= cuts it
    // although a double quote opened it.
    EXPECT_EQ(IconLinkScanner::iconHrefs(html),
              QStringList{QStringLiteral("data:image/svg+xml,<svg xmlns=")});
}

TEST(IconLinkScanner, LargeBase64IconStillMatches) {
    const QString payload(100 * 1024, u'A');
    const QString html = "<link rel=\"icon\" href=\"data:image/png;base64," + payload + "\">";
    ASSERT_EQ(IconLinkScanner::iconHrefs(html).size(), 1);
    // The 22 is the length of the prefix before the payload, so the whole value must come back:
    // 102400 + 22 = 102422 characters.
    EXPECT_EQ(IconLinkScanner::iconHrefs(html).first().size(), payload.size() + 22);
}

TEST(IconLinkScanner, ElementLongerThanTheCapIsPassedOver) {
    // The filler alone has kElementCap characters, so the tag around it is longer than the cap and
    // its href lies past it.
    const QString filler(IconLinkScanner::kElementCap, u'x');
    const QString html =
        "<link rel=\"icon\" title=\"" + filler + "\" href=\"/far.png\"><link rel='icon' href='/near.png'>";
    EXPECT_EQ(IconLinkScanner::iconHrefs(html), QStringList{QStringLiteral("/near.png")});
}

TEST(IconLinkScanner, UnclosedTagsThenARealLink) {
    // Makes 120000 characters of opened tags with no closing bracket before the real link's own,
    // so the scan has to get past them and still find the last one.
    const QString html =
        QStringLiteral("<link ").repeated(20000) + "\n<link rel=\"icon\" href=\"/real.png\">";
    EXPECT_EQ(IconLinkScanner::iconHrefs(html), QStringList{QStringLiteral("/real.png")});
}

}  // namespace
