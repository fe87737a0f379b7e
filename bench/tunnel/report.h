#pragma once
// The run's figures as one table (with the ratios of our tunnel to direct loopback and to each peer) and as JSON:
// {"rows": [{"metric", "system", "value", "unit"}]}, where a row without a value has "value": null and a "note".

#include "core/result.h"
#include "rows.h"

#include <ostream>
#include <string>
#include <vector>

namespace tarnwick::bench {

void printTable(const std::vector<Row>& rows, std::ostream& out);
Status writeJson(const std::vector<Row>& rows, const std::string& file);

}  // namespace tarnwick::bench
