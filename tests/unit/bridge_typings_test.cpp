// The interface's typings are what the table of operations, the records' descriptions and the table of events say,
// byte for byte; and a record that gains a member gains it in its interface.

#include "bridge/event_table.h"
#include "bridge/operation_table.h"
#include "bridge/typings.h"
#include "core/file_io.h"
#include "core/records/record_typescript.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::string committed(std::string_view name) {
    auto path = std::filesystem::path(TARNWICK_SOURCE_DIR) / "frontend" / "src" / "bridge" / std::string(name);
    auto text = fileio::readFileIfExists(path, fileio::kLargeFileLimit);
    return text && text->has_value() ? **text : "(missing)";
}

TEST(BridgeTypings, TheCommittedFilesAreGenerated) {
    struct Case {
        std::string_view file;
        std::string generated;
    };
    for (const auto& [file, generated] : {
             Case{"operations.ts", bridge::operationTypings(bridge::operationTable())},
             Case{"records.ts", bridge::recordTypings(bridge::operationTable(), bridge::eventTable())},
             Case{"events.ts", bridge::eventTypings(bridge::eventTable())},
         }) {
        EXPECT_EQ(generated, committed(file)) << "regenerate with: build/tarnwick-bridge-typings "
                                              << file.substr(0, file.find('.')) << " > frontend/src/bridge/" << file;
    }
}

// Two versions of one record: the second has gained a member.
struct Sample {
    std::string Name;
    int Count = 0;
    std::string Secret;
    static constexpr std::string_view kRecordName = "Sample";
};
template <class Map>
void mapRecord(Map& m, Sample& r) {
    m.text("name", r.Name);
    m.integer("count", r.Count, Omit::WhenEmpty);
    m.secret("secret", r.Secret);
}

struct SampleGrown {
    std::string Name;
    int Count = 0;
    std::string Secret;
    std::vector<Sample> Children;
    static constexpr std::string_view kRecordName = "Sample";
};
template <class Map>
void mapRecord(Map& m, SampleGrown& r) {
    m.text("name", r.Name);
    m.integer("count", r.Count, Omit::WhenEmpty);
    m.secret("secret", r.Secret);
    m.list("children", r.Children);
}

TEST(BridgeTypings, ARecordThatGainsAMemberGainsItInItsInterface) {
    EXPECT_EQ(typeScriptInterface<Sample>(), "export interface Sample {\n  name: string;\n  count?: number;\n}\n");
    EXPECT_EQ(typeScriptInterface<SampleGrown>(),
              "export interface Sample {\n  name: string;\n  count?: number;\n  children: Sample[];\n}\n");
    EXPECT_NE(typeScriptInterface<Sample>(), typeScriptInterface<SampleGrown>());
}

}  // namespace
}  // namespace tarnwick
