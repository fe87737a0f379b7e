/*
 * Turns the rows into an aligned text table and into a JSON file. The table has one line per
 * metric, a value column per system and a ratio column for each system other than tarnwick,
 * followed by a list of rows that lack a figure. Table values are looked up by metric and system
 * name, so the order of the input rows does not affect the table, while the JSON keeps the rows in
 * their given order.
 */
#include "report.h"

#include "bench_options.h"
#include "core/json.h"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <optional>

namespace tarnwick::bench {

namespace {

constexpr const char* kOurs = "tarnwick";

// Returns the first matching row's value. A missing row and a row without a value both give
// nullopt, which prints as "-".
std::optional<double> valueOf(const std::vector<Row>& rows, const std::string& metric, const std::string& system) {
    for (const auto& row : rows) {
        if (row.metric == metric && row.system == system) return row.value;
    }
    return std::nullopt;
}

// Larger magnitudes get fewer decimals: 123.4 prints as 123, 12.34 as 12.3 and 1.234 as 1.23.
std::string formatValue(std::optional<double> value) {
    if (!value) return "-";
    double v = *value;
    if (std::fabs(v) >= 100) return fmt::format("{:.0f}", v);
    if (std::fabs(v) >= 10) return fmt::format("{:.1f}", v);
    return fmt::format("{:.2f}", v);
}

// A missing figure on either side, or a zero divisor, gives "-"; otherwise a figure of 2 over 4
// prints as 0.50x.
std::string formatRatio(std::optional<double> ours, std::optional<double> other) {
    if (!ours || !other || *other == 0) return "-";
    return fmt::format("{:.2f}x", *ours / *other);
}

}  // namespace

void printTable(const std::vector<Row>& rows, std::ostream& out) {
    const auto& systems = allSystems();
    std::string header = fmt::format("{:<21} {:<12}", "metric", "unit");
    for (const auto& system : systems) header += fmt::format(" {:>10}", system);
    for (const auto& system : systems) {
        if (system != kOurs) header += fmt::format(" {:>11}", std::string("/") + system);
    }
    // The dashed rule matches the header's length in bytes.
    out << header << "\n" << std::string(header.size(), '-') << "\n";
    for (const auto& metric : metrics()) {
        std::string line = fmt::format("{:<21} {:<12}", metric.name, metric.unit);
        // "µ" is two bytes but one column.
        if (std::string(metric.unit) == "µs") line += " ";
        for (const auto& system : systems) line += fmt::format(" {:>10}", formatValue(valueOf(rows, metric.name, system)));
        auto ours = valueOf(rows, metric.name, kOurs);
        for (const auto& system : systems) {
            if (system != kOurs) line += fmt::format(" {:>11}", formatRatio(ours, valueOf(rows, metric.name, system)));
        }
        out << line << "\n";
    }
    out << "\nThe /system columns are tarnwick's figure divided by that system's.\n";
    bool first = true;
    for (const auto& row : rows) {
        if (row.value) continue;
        // The heading is printed once, before the first row without a value, and not at all when
        // every row has one.
        if (first) out << "Rows without a figure:\n";
        first = false;
        out << fmt::format("  {} {}: {}\n", row.system, row.metric, row.note);
    }
    out.flush();
}

Status writeJson(const std::vector<Row>& rows, const std::string& file) {
    OrderedJson list = OrderedJson::array();
    for (const auto& row : rows) {
        OrderedJson item;
        item["metric"] = row.metric;
        item["system"] = row.system;
        item["value"] = row.value ? OrderedJson(*row.value) : OrderedJson(nullptr);
        item["unit"] = row.unit;
        if (!row.value) item["note"] = row.note;
        list.push_back(std::move(item));
    }
    OrderedJson document;
    document["rows"] = std::move(list);
    std::ofstream out(file, std::ios::trunc);
    out << dumpIndented(document) << "\n";
    out.close();
    // Write errors are checked only after close, which flushes the stream.
    if (!out) return errorf("cannot write {}", file);
    return {};
}

}  // namespace tarnwick::bench
