/*
 * Turns the gathered LoadFigures into verdicts, JSON and a text table. Counts whose names start
 * with "error: " or "tunnel_lost: " are errors: errorCount sums them, and loadJson puts them under
 * "errors", apart from the other counts. The table lists every count together. memoryBack and
 * descriptorsBack compare the end sample with the start sample, and both outputs include their
 * answers.
 */
#include "load_report.h"

#include <fmt/format.h>

#include <algorithm>

namespace tarnwick::bench {

namespace {

Json sampleJson(const ResourceSample& sample) {
    return Json{{"rss_kb", static_cast<std::int64_t>(sample.rssKilobytes)}, {"descriptors", sample.descriptors}};
}

bool isError(const std::string& name) { return name.starts_with("error: ") || name.starts_with("tunnel_lost: "); }

}  // namespace

// No slack: a single descriptor more at the end than at the start makes this false.
bool descriptorsBack(const LoadFigures& figures) { return figures.end.descriptors <= figures.start.descriptors; }

bool memoryBack(const LoadFigures& figures) {
    // The slack is the larger of a share of the start and a fixed floor. A start of 20000 KB gives
    // a 2000 KB share, so the 4096 KB floor applies and the end may reach 24096 KB. A start of
    // 80000 KB gives 8000 KB, so the bound is 88000 KB.
    double slack = std::max(figures.start.rssKilobytes * kRssSlackShare, kRssSlackKilobytes);
    return figures.end.rssKilobytes <= figures.start.rssKilobytes + slack;
}

std::int64_t errorCount(const LoadFigures& figures) {
    std::int64_t total = 0;
    for (const auto& [name, count] : figures.counts) {
        if (isError(name)) total += count;
    }
    return total;
}

Json loadJson(const LoadFigures& figures) {
    Json counts = Json::object();
    Json errors = Json::object();
    // Each count goes to exactly one of the two objects, by the same test errorCount uses, so
    // error_count equals the sum of "errors".
    for (const auto& [name, count] : figures.counts) (isError(name) ? errors : counts)[name] = count;
    return Json{{"seconds", figures.seconds},
                {"tunnels", figures.tunnels},
                {"relay",
                 {{"idle", sampleJson(figures.idle)},
                  {"start", sampleJson(figures.start)},
                  {"peak", sampleJson(figures.peak)},
                  {"end", sampleJson(figures.end)},
                  {"closed", sampleJson(figures.closed)},
                  {"settle_seconds", figures.settleSeconds}}},
                {"memory_back", memoryBack(figures)},
                {"descriptors_back", descriptorsBack(figures)},
                {"tunnels_carrying_at_end", figures.tunnelsCarrying},
                {"tunnels_lost", figures.tunnelsLost},
                {"error_count", errorCount(figures)},
                {"errors", errors},
                {"counts", counts}};
}

void printLoadTable(const LoadFigures& figures, std::ostream& out) {
    out << fmt::format("relay (tarnwickd)   {:>10} {:>10} {:>10} {:>10} {:>10}\n", "idle", "start", "peak", "end",
                       "closed");
    // The .0f format needs rssKilobytes to be floating point and prints it rounded to whole
    // kilobytes.
    out << fmt::format("  VmRSS (KB)        {:>10.0f} {:>10.0f} {:>10.0f} {:>10.0f} {:>10.0f}   back: {}\n",
                       figures.idle.rssKilobytes, figures.start.rssKilobytes, figures.peak.rssKilobytes,
                       figures.end.rssKilobytes, figures.closed.rssKilobytes, memoryBack(figures) ? "yes" : "NO");
    // The time printed is settleSeconds, which covers the wait before the settling loop as well as
    // the loop itself.
    out << fmt::format("  descriptors       {:>10} {:>10} {:>10} {:>10} {:>10}   back: {} (after {:.1f} s)\n",
                       figures.idle.descriptors, figures.start.descriptors, figures.peak.descriptors,
                       figures.end.descriptors, figures.closed.descriptors, descriptorsBack(figures) ? "yes" : "NO",
                       figures.settleSeconds);
    out << fmt::format("tunnels carrying at the end: {}/{} (lost by themselves: {})\n", figures.tunnelsCarrying,
                       figures.tunnels, figures.tunnelsLost);
    out << fmt::format("errors: {}\n", errorCount(figures));
    // Every count is listed, error counts included, in the map's alphabetical order.
    for (const auto& [name, count] : figures.counts) {
        out << fmt::format("  {:<48} {:>10}\n", name, count);
    }
}

}  // namespace tarnwick::bench
