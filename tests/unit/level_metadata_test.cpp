// level.dat: the three values of a world the test builds itself, and documents that are broken or built to make
// a reader spin, recurse or overflow.

#include "gameservers/minecraft/level_metadata.h"
#include "support/nbt_writer.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using testing::gzipped;
using testing::levelDatDocument;
using testing::NbtWriter;
using testing::TempDir;
using testing::writeBytes;

// Gzips the NBT into level.dat in the given directory and reads it back; each call overwrites the
// previous file.
Result<LevelMetadata> readDocument(const TempDir& dir, const std::string& nbt) {
    writeBytes(dir / "level.dat", gzipped(nbt));
    return readLevelMetadata(dir / "level.dat");
}

// A well-formed document built by the test helper yields all three values.
TEST(LevelMetadata, ReadsTheWantedValues) {
    TempDir dir;
    auto read = readDocument(dir, levelDatDocument("Sky Island", "1.20.4", 3700));
    ASSERT_TRUE(read.ok()) << read.errorText();
    EXPECT_EQ(read->levelName, "Sky Island");
    EXPECT_EQ(read->versionName, "1.20.4");
    EXPECT_EQ(read->dataVersion, 3700);
}

TEST(LevelMetadata, ReadsAcrossGzipMembersAndBuffers) {
    TempDir dir;
    // A long skipped array first, so the values lie beyond many 4 KiB buffers; the document in two gzip members.
    NbtWriter nbt;
    // A tag of type 7 (a byte array in NBT) with length 100000 and that many bytes must be skipped
    // before LevelName is reached.
    nbt.compound("").compound("Data").tag(7, "Padding").i32(100000).raw(std::string(100000, 'p'));
    nbt.string("LevelName", "Far").end().end();
    const std::string& document = nbt.bytes();
    // Byte 50000 falls inside the padding, so the first gzip member ends mid-value and the reader
    // must carry on into the second member.
    writeBytes(dir / "level.dat", gzipped(document.substr(0, 50000)) + gzipped(document.substr(50000)));
    auto read = readLevelMetadata(dir / "level.dat");
    ASSERT_TRUE(read.ok()) << read.errorText();
    EXPECT_EQ(read->levelName, "Far");
}

// The list holds one compound (type 10) with LevelName and DataVersion. Only the top-level Data
// compound counts, so dataVersion stays 0 because the real Data has none.
TEST(LevelMetadata, TakesNothingFromCompoundsInLists) {
    TempDir dir;
    NbtWriter nbt;
    nbt.compound("");
    nbt.list("Data", 10, 1).string("LevelName", "inside a list").integer("DataVersion", 1).end();
    nbt.compound("Data").string("LevelName", "outside").end();
    nbt.end();
    auto read = readDocument(dir, nbt.bytes());
    ASSERT_TRUE(read.ok()) << read.errorText();
    EXPECT_EQ(read->levelName, "outside");
    EXPECT_EQ(read->dataVersion, 0);
}

// Elements of type 0 carry no payload, so even a count of 0x7FFFFFFF must be passed over and
// LevelName after it still found.
TEST(LevelMetadata, ListOfEndTagsIsSkippedWhateverItsCount) {
    TempDir dir;
    NbtWriter nbt;
    nbt.compound("").compound("Data").list("Nothing", 0, 0x7FFFFFFF).string("LevelName", "after").end().end();
    auto read = readDocument(dir, nbt.bytes());
    ASSERT_TRUE(read.ok()) << read.errorText();
    EXPECT_EQ(read->levelName, "after");
}

TEST(LevelMetadata, BrokenDocumentsFail) {
    // Opens the root and Data and never closes them, so each broken tag is the last thing in its
    // document.
    const auto inData = [](auto&& body) {
        NbtWriter nbt;
        nbt.compound("").compound("Data");
        body(nbt);
        return nbt.bytes();
    };
    std::string deepCompounds;
    {
        NbtWriter nbt;
        nbt.compound("");
        // 600 nested compounds, beyond the 512-level limit named in the expected error.
        for (int i = 0; i < 600; ++i) nbt.compound("c");
        deepCompounds = nbt.bytes();
    }
    std::string deepLists;
    {
        NbtWriter nbt;
        // A list of lists: each u8(9)/i32(1) pair below is the element header of one more nested
        // list, 600 levels deep.
        nbt.compound("").list("l", 9, 1);
        for (int i = 0; i < 600; ++i) nbt.u8(9).i32(1);
        deepLists = nbt.bytes();
    }
    struct Case {
        std::string name;
        std::string document;
        std::string error;
    };
    const std::string full = levelDatDocument("World", "1.21", 3953);
    const std::vector<Case> cases = {
        {"root not a compound", NbtWriter().string("", "x").bytes(), "unexpected NBT root tag: 8"},
        {"empty document", "", "unexpected EOF"},
        {"cut inside a value", full.substr(0, full.find("LevelName") + 12),
         "read NBT tag Data.LevelName: unexpected EOF"},
        {"no end tags", full.substr(0, full.size() - 2), "read NBT tag Data: unexpected EOF"},
        {"negative array length", inData([](NbtWriter& n) { n.tag(7, "Blob").i32(-1); }),
         "read NBT tag Data.Blob: negative NBT length: -1"},
        {"negative list count", inData([](NbtWriter& n) { n.list("L", 1, -5); }),
         "read NBT tag Data.L: negative NBT length: -5"},
        {"unknown tag type", inData([](NbtWriter& n) { n.tag(13, "Odd"); }),
         "read NBT tag Data.Odd: unsupported NBT tag type: 13"},
        {"unknown list element type", inData([](NbtWriter& n) { n.list("L", 20, 1); }),
         "read NBT tag Data.L: unsupported NBT tag type: 20"},
        // count × 8 needs 64 bits; the file then ends long before.
        {"huge long array", inData([](NbtWriter& n) { n.tag(12, "Longs").i32(0x7FFFFFFF).raw("12345678"); }),
         "read NBT tag Data.Longs: unexpected EOF"},
        {"huge list of compounds", inData([](NbtWriter& n) { n.list("L", 10, 0x7FFFFFFF).u8(0).u8(0); }),
         "read NBT tag Data.L: unexpected EOF"},
        {"compounds nested too deep", deepCompounds, "NBT nested deeper than 512 levels"},
        {"lists nested too deep", deepLists, "NBT nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto read = readDocument(dir, c.document);
        ASSERT_FALSE(read.ok()) << c.name;
        // Errors are matched as substrings, because the reader may wrap them with more context.
        EXPECT_NE(read.errorText().find(c.error), std::string::npos) << c.name << ": " << read.errorText();
    }
}

TEST(LevelMetadata, NestingUpToTheLimitIsRead) {
    TempDir dir;
    NbtWriter nbt;
    nbt.compound("");
    // The root plus kMaxNbtDepth-1 nested compounds makes exactly kMaxNbtDepth levels, so the
    // limit is inclusive.
    for (int i = 1; i < kMaxNbtDepth; ++i) nbt.compound("c");
    for (int i = 0; i < kMaxNbtDepth; ++i) nbt.end();
    EXPECT_TRUE(readDocument(dir, nbt.bytes()).ok());
}

TEST(LevelMetadata, BadFilesFail) {
    TempDir dir;
    const std::string gz = gzipped(levelDatDocument("World", "1.21", 3953));
    struct Case {
        std::string name;
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"not gzip", levelDatDocument("World", "1.21", 3953), "open level.dat gzip: invalid header"},
        {"empty file", "", "open level.dat gzip: unexpected EOF"},
        {"gzip cut short", gz.substr(0, gz.size() / 2), "unexpected EOF"},
        {"corrupt deflate data", gz.substr(0, 10) + std::string(40, '\xFF'), "gzip: "},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "level.dat", c.bytes);
        auto read = readLevelMetadata(dir / "level.dat");
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_NE(read.errorText().find(c.error), std::string::npos) << c.name << ": " << read.errorText();
    }
    // A missing file fails without a particular error being required.
    EXPECT_FALSE(readLevelMetadata(dir / "missing.dat").ok());
}

}  // namespace
}  // namespace tarnwick
