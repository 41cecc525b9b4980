// How long the icon-link scan takes on hostile and ordinary pages, beside the whole-document patterns
// it replaced (run on smaller inputs where they grow quadratically), with the ratios of the time per
// character.
#include "BenchRatios.h"
#include "capture/IconLinkScanner.h"

#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using quenbrook::IconLinkScanner;

namespace {

constexpr qsizetype kKiB = 1024;

QString repeatedTo(const QString& unit, qsizetype size) {
    QString out = unit.repeated(size / unit.size() + 1);
    out.truncate(size);
    return out;
}

// Unclosed link tags and one ">" at the very end.
QString hostileLinkPage(qsizetype size) {
    return repeatedTo(QStringLiteral("<link "), size - 1) + QLatin1Char('>');
}

// Unclosed link tags, each with an href and no rel: the patterns try every href against the rest of
// the page (quadratic until the regular-expression engine's match limit ends the search).
QString hostileAttributePage(qsizetype size) {
    return repeatedTo(QStringLiteral("<link href='a' "), size - 1) + QLatin1Char('>');
}

QString ordinaryPage() {
    QString page = QStringLiteral(
        "<!doctype html><html><head><title>Menu</title>"
        "<link rel=\"stylesheet\" href=\"/a.css\">"
        "<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"/f32.png\">"
        "<link href=\"/first.ico\" rel=\"shortcut icon\"></head><body>");
    page += repeatedTo(QStringLiteral("<p class=\"x\">Fish &amp; chips, <a href=\"/m\">more</a></p>\n"),
                       64 * kKiB);
    return page + QStringLiteral("</body></html>");
}

QStringList wholeDocumentScan(const QString& html) {
    static const QRegularExpression first(IconLinkScanner::hrefFirstPattern(),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression second(IconLinkScanner::relFirstPattern(),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (auto it = first.globalMatch(html); it.hasNext();) {
        found.append(it.next().captured(1));
    }
    for (auto it = second.globalMatch(html); it.hasNext();) {
        found.append(it.next().captured(2));
    }
    return found;
}

using PageMaker = QString (*)();
using Scanner = QStringList (*)(const QString&);

QStringList elementScan(const QString& html) {
    return IconLinkScanner::iconHrefs(html);
}

// One scan of one page per iteration, counted in characters so pages of different sizes compare.
template <PageMaker makePage, Scanner scan>
void scanPage(benchmark::State& state) {
    const QString page = makePage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(scan(page));
    }
    state.SetBytesProcessed(state.iterations() * page.size());
}

template <QString (*make)(qsizetype), qsizetype kibibytes>
QString sized() {
    return make(kibibytes * kKiB);
}

QString neverClosedLinks(qsizetype size) {
    return repeatedTo(QStringLiteral("<link "), size);
}

QString ordinary(qsizetype) {
    return ordinaryPage();
}

BENCHMARK(scanPage<sized<hostileLinkPage, 256>, elementScan>)
    ->Name("BM_ElementScan_HostileLinks256KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<neverClosedLinks, 256>, elementScan>)
    ->Name("BM_ElementScan_NeverClosedLinks256KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<hostileLinkPage, 16>, wholeDocumentScan>)
    ->Name("BM_Reference_WholeDocumentLinks_HostileLinks16KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<hostileLinkPage, 64>, wholeDocumentScan>)
    ->Name("BM_Reference_WholeDocumentLinks_HostileLinks64KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<hostileAttributePage, 256>, elementScan>)
    ->Name("BM_ElementScan_HostileAttributes256KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<hostileAttributePage, 4>, wholeDocumentScan>)
    ->Name("BM_Reference_WholeDocumentLinks_HostileAttributes4KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<hostileAttributePage, 16>, wholeDocumentScan>)
    ->Name("BM_Reference_WholeDocumentLinks_HostileAttributes16KiB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(scanPage<sized<ordinary, 0>, elementScan>)
    ->Name("BM_ElementScan_OrdinaryPage")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(scanPage<sized<ordinary, 0>, wholeDocumentScan>)
    ->Name("BM_Reference_WholeDocumentLinks_OrdinaryPage")
    ->Unit(benchmark::kMicrosecond);

// Keeps each repetition's time per character so the ratios can be printed after the table, each side
// the median of its repetitions (the aggregates the library adds are left out).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end() && bytes->second.value > 0) {
                nsPerChar_[run.run_name.str()].push_back(1e9 / bytes->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median time per character of `name`'s repetitions; 0 when it did not run.
    double nsPerChar(const std::string& name) const {
        const auto found = nsPerChar_.find(name);
        return found == nsPerChar_.end() ? 0.0 : quenbrook::bench::median(found->second);
    }

  private:
    std::map<std::string, std::vector<double>> nsPerChar_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&reporter](const char* reference, const char* ours, const char* what) {
        const double r = reporter.nsPerChar(reference);
        const double o = reporter.nsPerChar(ours);
        if (r > 0 && o > 0) {
            std::printf("%s: reference %.2f ns/char, ours %.2f ns/char, ratio %.1fx\n", what, r, o, r / o);
        }
    };
    ratio("BM_Reference_WholeDocumentLinks_HostileLinks16KiB", "BM_ElementScan_HostileLinks256KiB",
          "hostile link page (reference on 16 KiB, ours on 256 KiB)");
    ratio("BM_Reference_WholeDocumentLinks_HostileLinks64KiB", "BM_ElementScan_HostileLinks256KiB",
          "hostile link page (reference on 64 KiB, ours on 256 KiB)");
    ratio("BM_Reference_WholeDocumentLinks_HostileAttributes4KiB", "BM_ElementScan_HostileAttributes256KiB",
          "unclosed links with hrefs (reference on 4 KiB, ours on 256 KiB)");
    ratio("BM_Reference_WholeDocumentLinks_HostileAttributes16KiB", "BM_ElementScan_HostileAttributes256KiB",
          "unclosed links with hrefs (reference on 16 KiB, ours on 256 KiB)");
    ratio("BM_Reference_WholeDocumentLinks_OrdinaryPage", "BM_ElementScan_OrdinaryPage", "ordinary page");
    benchmark::Shutdown();
    return 0;
}
