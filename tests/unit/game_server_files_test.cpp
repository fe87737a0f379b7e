// The folder routines every game server shares: size, copy with progress, one file's copy and ZIP, over a tree with
// symbolic links (one of them looping back to the tree itself) and a FIFO, none of which may be followed or read.

#include "gameservers/shared/directory_copy.h"
#include "gameservers/shared/directory_size.h"
#include "gameservers/shared/file_copy.h"
#include "gameservers/shared/archive_library.h"
#include "gameservers/shared/zip_directory.h"
#include "support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

constexpr std::time_t kOldTime = 1600000000;

// src/a.txt (0600), src/sub/big.bin (two copy chunks of zeros), src/empty/, and links: to a file, to a folder
// outside with more data, and back to the tree's own root; and a FIFO.
struct Tree {
    TempDir dir;
    fs::path src = dir / "src";
    const std::string big = std::string(kFileCopyChunk + 5, '\0');

    Tree() {
        writeText(src / "a.txt", "abc");
        fs::permissions(src / "a.txt", fs::perms(0600));
        writeText(src / "sub" / "big.bin", big);
        const struct timespec times[2] = {{kOldTime, 0}, {kOldTime, 250}};
        ::utimensat(AT_FDCWD, (src / "sub" / "big.bin").c_str(), times, 0);
        fs::create_directories(src / "empty");
        writeText(dir / "outside" / "secret.txt", "not part of the tree");
        fs::create_symlink(src / "a.txt", src / "link.txt");
        fs::create_directory_symlink(dir / "outside", src / "linked-folder");
        fs::create_directory_symlink(src, src / "sub" / "loop");
        ::mkfifo((src / "pipe").c_str(), 0600);
    }
    std::int64_t contentSize() const { return 3 + static_cast<std::int64_t>(big.size()); }
};

TEST(GameServerFiles, SizeCountsRegularFilesOnly) {
    Tree tree;
    auto size = directorySize(tree.src);
    ASSERT_TRUE(size.ok()) << size.errorText();
    EXPECT_EQ(*size, tree.contentSize());
    EXPECT_FALSE(directorySize(tree.dir / "missing").ok());
}

TEST(GameServerFiles, CopySkipsLinksAndKeepsModesAndTimes) {
    Tree tree;
    const fs::path target = tree.dir / "copies" / "world";
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto copied = copyDirectory(tree.src, target, [&](std::int64_t done, std::int64_t total) {
        reports.emplace_back(done, total);
    });
    ASSERT_TRUE(copied.ok()) << copied.errorText();

    EXPECT_EQ(readText(target / "a.txt"), "abc");
    EXPECT_EQ(readText(target / "sub" / "big.bin"), tree.big);
    EXPECT_TRUE(fs::is_directory(target / "empty"));
    for (const char* skipped : {"link.txt", "linked-folder", "sub/loop", "pipe"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target / skipped))) << skipped;
    }
    EXPECT_EQ(fs::status(target / "a.txt").permissions() & fs::perms::mask, fs::perms(0600));
    struct stat info {};
    ASSERT_EQ(::stat((target / "sub" / "big.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, kOldTime);
    EXPECT_EQ(info.st_mtim.tv_nsec, 250);
    EXPECT_GT(info.st_atim.tv_sec, kOldTime);

    // One report per written chunk: the small file, then the big one's two chunks.
    ASSERT_EQ(reports.size(), 3u);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i].first, reports[i - 1].first);
    EXPECT_EQ(reports.back(), std::make_pair(tree.contentSize(), tree.contentSize()));
}

TEST(GameServerFiles, CopyOfOneFileReportsChunksAndRefusesAFifo) {
    Tree tree;
    std::vector<std::int64_t> chunks;
    const fs::path target = tree.dir / "new" / "folder" / "big.bin";
    auto copied = copyMinecraftFile(tree.src / "sub" / "big.bin", target, fs::perms(0640),
                                    [&](std::int64_t chunk) { chunks.push_back(chunk); });
    ASSERT_TRUE(copied.ok()) << copied.errorText();
    EXPECT_EQ(chunks, (std::vector<std::int64_t>{static_cast<std::int64_t>(kFileCopyChunk), 5}));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, fs::perms(0640));
    EXPECT_EQ(fs::file_size(target), tree.big.size());

    // Opening a FIFO for reading would wait for a writer forever.
    auto fifo = copyMinecraftFile(tree.src / "pipe", tree.dir / "pipe-copy", fs::perms(0644), nullptr);
    ASSERT_FALSE(fifo.ok());
    EXPECT_NE(fifo.errorText().find("not a regular file"), std::string::npos) << fifo.errorText();
    EXPECT_FALSE(copyMinecraftFile(tree.dir / "missing", tree.dir / "x", fs::perms(0644), nullptr).ok());
}

struct ZipEntry {
    std::string content;
    std::time_t modified = 0;
    mode_t mode = 0;
};

std::map<std::string, ZipEntry> readZip(const fs::path& file) {
    std::map<std::string, ZipEntry> entries;
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), file.c_str(), 4096) != ARCHIVE_OK) {
        ADD_FAILURE() << archive_error_string(reader.get());
        return entries;
    }
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        ZipEntry& out = entries[archive_entry_pathname_utf8(entry)];
        out.modified = archive_entry_mtime(entry);
        out.mode = archive_entry_mode(entry);
        char buffer[65536];
        la_ssize_t n = 0;
        while ((n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) out.content.append(buffer, n);
        EXPECT_EQ(n, 0) << archive_error_string(reader.get());
    }
    return entries;
}

TEST(GameServerFiles, ZipHoldsRegularFilesOnly) {
    Tree tree;
    const fs::path zip = tree.dir / "out" / "world.zip";
    writeText(zip.parent_path() / "world.zip", std::string(5000000, 'x'));  // an old archive is truncated
    auto zipped = zipDirectory(tree.src, zip);
    ASSERT_TRUE(zipped.ok()) << zipped.errorText();

    auto entries = readZip(zip);
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_TRUE(entries.count("a.txt"));
    ASSERT_TRUE(entries.count("sub/big.bin"));
    EXPECT_EQ(entries["a.txt"].content, "abc");
    EXPECT_EQ(entries["a.txt"].mode, static_cast<mode_t>(S_IFREG | 0600));
    EXPECT_EQ(entries["sub/big.bin"].content, tree.big);
    EXPECT_EQ(entries["sub/big.bin"].modified, kOldTime);
    // Deflated: a megabyte of zeros takes a few kilobytes.
    EXPECT_LT(fs::file_size(zip), 64u * 1024);
}

// Unzip tools read a name without the UTF-8 flag (bit 11) as CP437, which garbles a world called "Zuhause-Ü".
TEST(GameServerFiles, ZipNamesAreUtf8AndFlaggedSo) {
    TempDir dir;
    const std::string name = "Zuhause-\xC3\x9C \xD0\x9C\xD0\xB8\xD1\x80.dat";  // Zuhause-Ü Мир.dat
    fs::create_directories(dir / "world");
    writeText(dir / "world" / name, "x");
    ASSERT_TRUE(zipDirectory(dir / "world", dir / "world.zip").ok());

    const std::string bytes = readText(dir / "world.zip");
    ASSERT_GE(bytes.size(), 30u + name.size());
    ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));  // the first local file header
    auto le16 = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8; };
    EXPECT_NE(le16(6) & 0x0800, 0) << "general purpose flags " << le16(6);
    EXPECT_EQ(bytes.substr(30, le16(26)), name);
    Utf8ArchiveNames names;  // for this test's own reader
    EXPECT_EQ(readZip(dir / "world.zip").count(name), 1u);
}

TEST(GameServerFiles, ZipOfAnEmptyFolderIsAnEmptyArchive) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    ASSERT_TRUE(zipDirectory(dir / "empty", dir / "empty.zip").ok());
    EXPECT_TRUE(readZip(dir / "empty.zip").empty());
    EXPECT_FALSE(zipDirectory(dir / "missing", dir / "missing.zip").ok());
}

}  // namespace
}  // namespace tarnwick
