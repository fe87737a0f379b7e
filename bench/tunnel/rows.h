#pragma once
// The figures of a run: one row per metric and system. A row without a value says why in its note.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::bench {

struct Row {
    std::string metric;
    std::string system;
    std::optional<double> value;
    std::string unit;
    std::string note;
};

struct Metric {
    const char* name;
    const char* unit;
};

// Every metric in the order of the table and the JSON.
const std::vector<Metric>& metrics();
std::string unitOf(const std::string& metric);

// Rows without values for a system that was not measured.
std::vector<Row> unmeasuredRows(const std::string& system, const std::string& why);

}  // namespace tarnwick::bench
