#include "capture/IconLinkScanner.h"

#include <QRegularExpression>

#include <array>
#include <vector>

namespace quenbrook {

namespace {

bool isLinkStart(QStringView text, qsizetype i) {
    // "<link" as the case-insensitive patterns see it (the Kelvin sign folds to k).
    if (i + 5 > text.size() || text[i] != u'<') {
        return false;
    }
    const char16_t l = text[i + 1].unicode();
    const char16_t n1 = text[i + 2].unicode();
    const char16_t n2 = text[i + 3].unicode();
    const char16_t k = text[i + 4].unicode();
    return (l == u'l' || l == u'L') && (n1 == u'i' || n1 == u'I') && (n2 == u'n' || n2 == u'N') &&
           (k == u'k' || k == u'K' || k == u'\u212A');
}

// For every position and quote state (0 outside, 1 inside "…", 2 inside '…'), the first ">" outside
// quotes from there on, or -1. Built once from the right, so each element's end is found in constant
// time even when a page opens thousands of elements it never closes.
class ElementEnds {
  public:
    explicit ElementEnds(QStringView text) : n_(text.size()), ends_(3 * (static_cast<size_t>(n_) + 1), -1) {
        for (qsizetype i = n_ - 1; i >= 0; --i) {
            const char16_t c = text[i].unicode();
            const auto here = static_cast<size_t>(i);
            const auto next = static_cast<size_t>(i + 1);
            at(0, here) = c == u'>'    ? static_cast<int>(i)
                          : c == u'"'  ? at(1, next)
                          : c == u'\'' ? at(2, next)
                                       : at(0, next);
            at(1, here) = c == u'"' ? at(0, next) : at(1, next);
            at(2, here) = c == u'\'' ? at(0, next) : at(2, next);
        }
    }

    // The end of an element whose tag text starts outside quotes at `from`.
    qsizetype endFrom(qsizetype from) const { return from > n_ ? -1 : ends_[static_cast<size_t>(from)]; }

  private:
    int& at(int state, size_t index) {
        return ends_[static_cast<size_t>(state) * (static_cast<size_t>(n_) + 1) + index];
    }

    qsizetype n_;
    std::vector<int> ends_;
};

// The expressions and their patterns are never destroyed: pages are scanned on the shared loader's
// thread, which may still deliver a page while the process exits and runs static destructors.
const QRegularExpression& hrefFirst() {
    static const auto* re = new QRegularExpression(IconLinkScanner::hrefFirstPattern(),
                                                   QRegularExpression::CaseInsensitiveOption);
    return *re;
}

const QRegularExpression& relFirst() {
    static const auto* re =
        new QRegularExpression(IconLinkScanner::relFirstPattern(), QRegularExpression::CaseInsensitiveOption);
    return *re;
}

}  // namespace

const QString& IconLinkScanner::hrefFirstPattern() {
    static const auto* pattern = new QString(QStringLiteral(
        "<link[^>]*\\s+href=[\\\"']([^\\\"']+)[\\\"'][^>]*\\s+rel=[\\\"']([^\\\"']*(?:icon|shortcut)[^\\\"']*"
        ")[\\\"'][^>]*>"));
    return *pattern;
}

const QString& IconLinkScanner::relFirstPattern() {
    static const auto* pattern = new QString(QStringLiteral(
        "<link[^>]*\\s+rel=[\\\"']([^\\\"']*(?:icon|shortcut)[^\\\"']*)[\\\"'][^>]*\\s+href=[\\\"']([^\\\"']+"
        ")[\\\"'][^>]*>"));
    return *pattern;
}

QStringList IconLinkScanner::iconHrefs(QStringView html) {
    struct PatternPass {
        const QRegularExpression* re;
        int group;
    };
    const std::array<PatternPass, 2> passes{{{&hrefFirst(), 1}, {&relFirst(), 2}}};
    const ElementEnds ends(html);
    QStringList found;
    for (const PatternPass& pass : passes) {
        if (!pass.re->isValid()) {
            continue;
        }
        qsizetype i = 0;
        qsizetype angleSearchFrom = -1;
        qsizetype firstAngle = -1;
        while (i + 5 <= html.size()) {
            const qsizetype start = html.indexOf(u'<', i);
            if (start < 0) {
                break;
            }
            if (!isLinkStart(html, start)) {
                i = start + 1;
                continue;
            }
            qsizetype end = ends.endFrom(start + 5);
            if (end < 0 || end - start + 1 > kElementCap) {
                // Unbalanced quotes: fall back to the first ">" at all, which is as far as the
                // patterns' own [^>]* runs can reach.
                if (angleSearchFrom < 0 || (firstAngle >= 0 && firstAngle < start + 5)) {
                    angleSearchFrom = start + 5;
                    firstAngle = html.indexOf(u'>', angleSearchFrom);
                }
                end = firstAngle;  // -1 stays right for every later start: there is no ">" left
            }
            if (end < 0 || end - start + 1 > kElementCap) {
                i = start + 1;
                continue;
            }
            const QStringView element = html.sliced(start, end - start + 1);
            if (element.count(u"href=", Qt::CaseInsensitive) > kMaxAttributeMentions ||
                element.count(u"rel=", Qt::CaseInsensitive) > kMaxAttributeMentions) {
                i = end + 1;
                continue;
            }
            const QRegularExpressionMatch match = pass.re->match(
                element, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (match.hasMatch()) {
                found.append(match.captured(pass.group));
            }
            // Elements do not overlap: a link tag written inside another one's attributes is part of it.
            i = end + 1;
        }
    }
    return found;
}

}  // namespace quenbrook
