// The interface's typings of the operations are what the table of operations says, byte for byte.

#include "bridge/operation_table.h"
#include "bridge/typings.h"
#include "core/file_io.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(BridgeTypings, TheCommittedOperationsFileIsGeneratedFromTheTable) {
    auto committed = fileio::readFileIfExists(std::filesystem::path(TARNWICK_SOURCE_DIR) / "frontend" / "src" /
                                              "bridge" / "operations.ts");
    ASSERT_TRUE(committed && committed->has_value());
    EXPECT_EQ(bridge::operationTypings(bridge::operationTable()), **committed)
        << "regenerate with: build/tarnwick-bridge-typings > frontend/src/bridge/operations.ts";
}

}  // namespace
}  // namespace tarnwick
