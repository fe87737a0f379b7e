// A short run of the load and churn driver: a few tunnels, visitors of every kind and restarts on purpose. Every
// tunnel still carries traffic at the end, no visitor saw an error it should not have, and the relay holds no
// more descriptors than before the churn. Its memory figures are reported, not judged here (this build carries
// AddressSanitizer's own bookkeeping).

#include "core/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

TEST(LoadBenchSmoke, EveryTunnelCarriesAndTheRelaysDescriptorsComeBack) {
    testing::TempDir dir;
    auto jsonFile = dir / "load.json";
    testing::ChildProcess bench(LOAD_BENCH_PATH, {"--seconds", "3", "--tunnels", "5", "--restart-every", "1", "--json",
                                                  jsonFile.string(), "--tarnwickd", TARNWICKD_PATH},
                                {}, false);  // its log goes to the test's own: a pipe nobody drains would stall it
    auto exitCode = bench.wait(180s);
    ASSERT_EQ(exitCode, 0);
    auto parsed = parseJson(testing::readText(jsonFile));
    ASSERT_TRUE(parsed) << parsed.errorText();
    const Json& figures = *parsed;
    EXPECT_EQ(figures.at("tunnels"), 5);
    EXPECT_EQ(figures.at("tunnels_carrying_at_end"), 5) << figures.dump(2);
    EXPECT_EQ(figures.at("tunnels_lost"), 0) << figures.dump(2);
    EXPECT_EQ(figures.at("error_count"), 0) << figures.at("errors").dump(2);
    EXPECT_TRUE(figures.at("descriptors_back").get<bool>()) << figures.at("relay").dump(2);

    // Every kind of visitor came, and the tunnel meant to restart did.
    const Json& counts = figures.at("counts");
    for (const char* name : {"quick_ok", "slow_ok", "tunnel_restarts"}) {
        EXPECT_GT(counts.value(name, 0), 0) << name << " in " << counts.dump(2);
    }
    EXPECT_GT(counts.value("vanishing_reset", 0) + counts.value("vanishing_closed", 0), 0) << counts.dump(2);
    EXPECT_GT(counts.value("hog_cut_by_relay", 0) + counts.value("hog_gave_up", 0), 0) << counts.dump(2);
    for (const char* point : {"idle", "start", "peak", "end"}) {
        EXPECT_GT(figures.at("relay").at(point).at("rss_kb").get<double>(), 0) << point;
        EXPECT_GT(figures.at("relay").at(point).at("descriptors").get<int>(), 0) << point;
    }
}

}  // namespace
}  // namespace tarnwick
