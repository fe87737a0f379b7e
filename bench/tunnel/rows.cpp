/*
 * Holds the single ordered list of metrics and units, built once on first use, which fixes the
 * order of the table and the JSON. unitOf looks a name up in it and gives an empty unit for
 * unknown names. unmeasuredRows makes one valueless row per metric, each carrying the same note.
 */
#include "rows.h"

namespace tarnwick::bench {

const std::vector<Metric>& metrics() {
    static const std::vector<Metric> list = {
        {"tcp_1_up", "MB/s"},      {"tcp_1_down", "MB/s"},         {"tcp_8_up", "MB/s"},
        {"tcp_8_down", "MB/s"},    {"tcp_64_up", "MB/s"},          {"tcp_64_down", "MB/s"},
        {"rtt_idle_p50", "µs"},    {"rtt_idle_p99", "µs"},         {"rtt_load_p50", "µs"},
        {"rtt_load_p99", "µs"},    {"udp_64_pps", "datagrams/s"},  {"udp_1400_pps", "datagrams/s"},
        {"udp_1400_loss", "%"},    {"setup_p50", "µs"},            {"rss_idle", "KB"},
        {"rss_1000_idle_conns", "KB"}, {"rss_load", "KB"},         {"cpu_per_gb", "s"},
    };
    return list;
}

std::string unitOf(const std::string& metric) {
    for (const auto& m : metrics()) {
        if (metric == m.name) return m.unit;
    }
    return {};
}

std::vector<Row> unmeasuredRows(const std::string& system, const std::string& why) {
    std::vector<Row> rows;
    for (const auto& m : metrics()) rows.push_back(Row{m.name, system, std::nullopt, m.unit, why});
    return rows;
}

}  // namespace tarnwick::bench
