// A short run of the tunnel benchmark driver: its JSON has a row for every metric and system, and our tunnel
// carries every kind of load it measures. The figures themselves are not judged here.

#include "core/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// The names, units and systems that other tools read from the JSON.
const std::vector<std::pair<std::string, std::string>> kMetrics = {
    {"tcp_1_up", "MB/s"},        {"tcp_1_down", "MB/s"},         {"tcp_8_up", "MB/s"},
    {"tcp_8_down", "MB/s"},      {"tcp_64_up", "MB/s"},          {"tcp_64_down", "MB/s"},
    {"rtt_idle_p50", "µs"},      {"rtt_idle_p99", "µs"},         {"rtt_load_p50", "µs"},
    {"rtt_load_p99", "µs"},      {"udp_64_pps", "datagrams/s"},  {"udp_1400_pps", "datagrams/s"},
    {"udp_1400_loss", "%"},      {"setup_p50", "µs"},            {"rss_idle", "KB"},
    {"rss_1000_idle_conns", "KB"}, {"rss_load", "KB"},           {"cpu_per_gb", "s"},
};
const std::vector<std::string> kSystems = {"direct", "tarnwick", "stunnel", "ssh"};

TEST(TunnelBenchSmoke, EveryRowIsThereAndTheTunnelCarriesEveryLoad) {
    testing::TempDir dir;
    auto jsonFile = dir / "bench.json";
    // The peers are left out: whether stunnel and sshd exist here is not this test's business.
    testing::ChildProcess bench(TUNNEL_BENCH_PATH, {"--smoke", "--systems", "direct,tarnwick", "--json", jsonFile.string(),
                                                    "--tarnwick", TARNWICK_PATH, "--tarnwickd", TARNWICKD_PATH},
                                {}, true);
    auto exitCode = bench.wait(240s);
    ASSERT_EQ(exitCode, 0) << bench.drainStderr();
    auto parsed = parseJson(testing::readText(jsonFile));
    ASSERT_TRUE(parsed) << parsed.errorText();
    ASSERT_EQ(parsed->size(), 1u);
    const Json& rows = (*parsed)["rows"];
    ASSERT_TRUE(rows.is_array());
    ASSERT_EQ(rows.size(), kMetrics.size() * kSystems.size());

    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& row : rows) {
        std::string metric = row.at("metric").get<std::string>();
        std::string system = row.at("system").get<std::string>();
        auto known = std::find_if(kMetrics.begin(), kMetrics.end(), [&](const auto& m) { return m.first == metric; });
        ASSERT_NE(known, kMetrics.end()) << metric;
        EXPECT_EQ(row.at("unit"), known->second) << metric;
        EXPECT_NE(std::find(kSystems.begin(), kSystems.end(), system), kSystems.end()) << system;
        EXPECT_TRUE(seen.emplace(metric, system).second) << metric << " " << system << " twice";

        const Json& value = row.at("value");
        if (value.is_null()) {
            // A row without a figure says why.
            EXPECT_FALSE(row.at("note").get<std::string>().empty()) << metric << " " << system;
        } else {
            EXPECT_TRUE(value.is_number()) << metric << " " << system;
            EXPECT_EQ(row.count("note"), 0u) << metric << " " << system;
        }
        if (system == "tarnwick") {
            ASSERT_TRUE(value.is_number()) << metric << ": " << row.value("note", "");
            if (metric == "udp_1400_loss") EXPECT_GE(value.get<double>(), 0) << metric;
            else EXPECT_GT(value.get<double>(), 0) << metric;
        }
        if (system == "stunnel" || system == "ssh") {
            EXPECT_EQ(row.at("note"), "not selected (--systems)") << metric << " " << system;
        }
    }
}

}  // namespace
}  // namespace tarnwick
