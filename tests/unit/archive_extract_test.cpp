// Extraction of tar.gz and ZIP archives built here with libarchive's writer: the tree and its permission bits
// arrive, names that leave the destination stop everything, and no link is made or followed.

#include "gameservers/shared/archive_extract.h"
#include "gameservers/shared/archive_library.h"
#include "support/temp_dir.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

// Selects which libarchive writer writeArchive sets up; formatName labels each loop pass in
// failure messages.
enum class Format { TarGz, Zip };
enum class Kind { File, Folder, Symlink, Hardlink };

// One archive member as the tests describe it. mode becomes the entry's permission bits, and for
// links content holds the target instead of file bytes.
struct Entry {
    std::string name;
    Kind kind = Kind::File;
    mode_t mode = 0644;
    std::string content;  // a file's bytes, or a link's target
};

const char* formatName(Format format) { return format == Format::TarGz ? "tar.gz" : "zip"; }

// Writes the entries in order with libarchive: restricted pax inside gzip for TarGz, ZIP
// otherwise. Its ASSERTs leave only this helper, so a failed write marks the test failed while the
// caller goes on and its own checks fail on the incomplete archive.
void writeArchive(const fs::path& path, Format format, const std::vector<Entry>& entries) {
    Utf8ArchiveNames names;  // the entries' names are UTF-8
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    archive* a = writer.get();
    if (format == Format::TarGz) {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
    } else {
        archive_write_set_format_zip(a);
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const Entry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry* ae = entry.get();
        archive_entry_set_pathname_utf8(ae, e.name.c_str());
        archive_entry_set_perm(ae, e.mode);
        std::string_view data;
        switch (e.kind) {
            case Kind::File:
                archive_entry_set_filetype(ae, AE_IFREG);
                data = e.content;
                break;
            // Folders and symbolic links carry no data, so their size is written as zero below.
            case Kind::Folder: archive_entry_set_filetype(ae, AE_IFDIR); break;
            case Kind::Symlink:
                archive_entry_set_filetype(ae, AE_IFLNK);
                archive_entry_set_symlink(ae, e.content.c_str());
                break;
            // A hard link is written as a regular entry naming the linked path, with no data of
            // its own.
            case Kind::Hardlink:
                archive_entry_set_filetype(ae, AE_IFREG);
                archive_entry_set_hardlink(ae, e.content.c_str());
                break;
        }
        archive_entry_set_size(ae, static_cast<la_int64_t>(data.size()));
        // A header that only warns is accepted, so writer warnings do not fail the helper.
        ASSERT_GE(archive_write_header(a, ae), ARCHIVE_WARN) << archive_error_string(a);
        // Entries without data skip the data write.
        if (!data.empty()) {
            ASSERT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
        }
    }
    // Closing flushes the compressor and, for ZIP, writes the central directory; without it the
    // archive could not be read.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
}

// lstat reports a link itself rather than its target, and the 07777 mask keeps the permission,
// set-id and sticky bits while dropping the file type.
mode_t permissions(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Each instance owns a fresh temporary folder. The fixture does not create the destination, and
// the archive's name has no extension, so each format is extracted from the same path name.
struct ExtractFixture {
    TempDir dir;
    fs::path archivePath = dir / "archive";
    fs::path destination = dir / "dest";

    // Writes the archive, then extracts it; the label "test archive" is what appears in the error
    // texts checked below.
    Result<ExtractedArchive> extract(Format format, const std::vector<Entry>& entries) {
        writeArchive(archivePath, format, entries);
        return extractArchive(archivePath, destination, "test archive");
    }
};

TEST(ArchiveExtract, ATreeArrivesWithItsPermissionBitsSafe) {
    for (Format format : {Format::TarGz, Format::Zip}) {
        SCOPED_TRACE(formatName(format));
        ExtractFixture f;
        // Five regular files and no links give files == 5, because folders are not counted.
        // server/config is never listed and has to be created on the way to settings.txt.
        auto done = f.extract(format, {
                                          {"server/", Kind::Folder, 0755},
                                          {"server/run.sh", Kind::File, 0755, "#!/bin/sh\necho hi\n"},
                                          {"server/config/settings.txt", Kind::File, 0644, "motd=hi\n"},
                                          {"server/setid", Kind::File, 06777, "x"},
                                          {"server/shared/", Kind::Folder, 0777},
                                          {"./top.txt", Kind::File, 0600, "top"},
                                          // Not ASCII: in the C locale such a name used to be lost.
                                          {"server/Welt-\xC3\x9C/level.dat", Kind::File, 0644, "nbt"},
                                      });
        ASSERT_TRUE(done) << done.errorText();
        EXPECT_EQ(done->files, 5u);
        EXPECT_EQ(readText(f.destination / "server" / "Welt-\xC3\x9C" / "level.dat"), "nbt");
        EXPECT_EQ(done->skippedLinks, 0u);
        const fs::path server = f.destination / "server";
        EXPECT_EQ(readText(server / "run.sh"), "#!/bin/sh\necho hi\n");
        EXPECT_EQ(readText(server / "config" / "settings.txt"), "motd=hi\n");
        // The leading ./ is dropped, so the file lands directly in the destination.
        EXPECT_EQ(readText(f.destination / "top.txt"), "top");
        EXPECT_EQ(permissions(server / "run.sh"), 0755u);
        EXPECT_EQ(permissions(server / "config" / "settings.txt"), 0644u);
        EXPECT_EQ(permissions(f.destination / "top.txt"), 0600u);
        EXPECT_EQ(permissions(server / "setid"), 0755u) << "no set-id bits, nothing writable by others";
        // Written as 0777, this folder loses its group and other write bits; config, created only
        // on the way, also ends up 0755.
        EXPECT_EQ(permissions(server / "shared"), 0755u);
        EXPECT_EQ(permissions(server / "config"), 0755u);
    }
}

// Two relative names climb out through .., one absolute name lies outside any folder, and one
// points into a second temporary folder. Extraction stops at the bad entry: nothing appears
// outside, and after.txt is never reached.
TEST(ArchiveExtract, ANameOutsideTheDestinationStopsTheExtraction) {
    TempDir names;  // only for an absolute name that would land beside the destination
    for (Format format : {Format::TarGz, Format::Zip}) {
        for (const std::string& name : {std::string("../escape"), std::string("a/../../escape"),
                                        std::string("/abs"), (names / "abs").string()}) {
            SCOPED_TRACE(std::string(formatName(format)) + " " + name);
            ExtractFixture f;
            auto done = f.extract(format, {
                                              {"first.txt", Kind::File, 0644, "fine"},
                                              {name, Kind::File, 0644, "escaped"},
                                              {"after.txt", Kind::File, 0644, "never"},
                                          });
            ASSERT_FALSE(done);
            EXPECT_EQ(done.errorText(), "invalid test archive path \"" + name + "\": path is outside the destination");
            // f.dir / escape is where both relative names resolve: dest/../escape and
            // dest/a/../../escape.
            EXPECT_FALSE(fs::exists(f.dir / "escape"));
            EXPECT_FALSE(fs::exists(names / "abs"));
            EXPECT_FALSE(fs::exists(f.destination / "after.txt"));
        }
    }
}

// The tar case holds a symbolic and a hard link, the ZIP case only a symbolic one. Links are
// skipped rather than treated as errors, so the entries around them still arrive: files counts
// only run.sh and after.txt (2), and skippedLinks counts one per link.
TEST(ArchiveExtract, LinksInTheArchiveAreSkippedAndCounted) {
    struct Case {
        Format format;
        std::vector<Entry> links;
    };
    for (const Case& c : {Case{Format::TarGz,
                               {{"server/to-outside", Kind::Symlink, 0777, "../../outside"},
                                {"server/hard", Kind::Hardlink, 0644, "server/run.sh"}}},
                          Case{Format::Zip, {{"server/to-outside", Kind::Symlink, 0777, "../../outside"}}}}) {
        SCOPED_TRACE(formatName(c.format));
        ExtractFixture f;
        std::vector<Entry> entries{{"server/run.sh", Kind::File, 0755, "run"}};
        entries.insert(entries.end(), c.links.begin(), c.links.end());
        entries.push_back({"server/after.txt", Kind::File, 0644, "after"});
        auto done = f.extract(c.format, entries);
        ASSERT_TRUE(done) << done.errorText();
        EXPECT_EQ(done->files, 2u);
        EXPECT_EQ(done->skippedLinks, c.links.size());
        for (const Entry& link : c.links) {
            // symlink_status does not follow links, so even a dangling link would count as
            // existing: nothing at all may sit at the link's name.
            EXPECT_FALSE(fs::exists(fs::symlink_status(f.destination / link.name))) << link.name;
        }
        EXPECT_EQ(readText(f.destination / "server" / "after.txt"), "after");
    }
}

// A symbolic link pointing outside, placed in the destination before extraction, must stop the
// extraction, whether it stands in for a folder on the way or for the file itself.
TEST(ArchiveExtract, ALinkAlreadyInTheDestinationIsNotFollowed) {
    struct Case {
        std::string entryName;
        std::string linkName;  // in the destination, before the extraction
        bool linkToFolder;
    };
    for (const Case& c : {Case{"evil/file.txt", "evil", true}, Case{"victim.txt", "victim.txt", false},
                          Case{"deep/evil/file.txt", "deep/evil", true}}) {
        SCOPED_TRACE(c.entryName);
        ExtractFixture f;
        const fs::path outsideFolder = f.dir / "outside";
        const fs::path outsideFile = f.dir / "outside.txt";
        fs::create_directories(outsideFolder);
        writeText(outsideFile, "keep");
        // For deep/evil, the real folder deep is created first, so the link sits one level down.
        fs::create_directories((f.destination / c.linkName).parent_path());
        fs::create_symlink(c.linkToFolder ? outsideFolder : outsideFile, f.destination / c.linkName);

        auto done = f.extract(Format::TarGz, {{c.entryName, Kind::File, 0644, "overwrite"}});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.errorText(), "invalid test archive path \"" + c.entryName + "\": a symbolic link is in the way");
        // Nothing was written through the link: the outside folder stays empty and the outside
        // file keeps its text.
        EXPECT_TRUE(fs::is_empty(outsideFolder));
        EXPECT_EQ(readText(outsideFile), "keep");
    }
}

// Input that is not an archive fails with a read error naming the label and the path, and a stop
// requested before the call fails as cancelled.
TEST(ArchiveExtract, AnUnreadableArchiveOrAStopIsAnError) {
    ExtractFixture f;
    writeText(f.archivePath, "this is not an archive at all");
    auto garbage = extractArchive(f.archivePath, f.destination, "test archive");
    ASSERT_FALSE(garbage);
    // rfind at position 0 matches only a prefix, so this checks that the message starts with this
    // text.
    EXPECT_EQ(garbage.errorText().rfind("read test archive " + f.archivePath.string() + ": ", 0), 0u)
        << garbage.errorText();

    // The same fixture is reused: a real archive overwrites the garbage file, so only the stop can
    // cause the failure.
    writeArchive(f.archivePath, Format::TarGz, {{"a.txt", Kind::File, 0644, "a"}});
    std::stop_source stop;
    stop.request_stop();
    auto stopped = extractArchive(f.archivePath, f.destination, "test archive", stop.get_token());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.errorText(), "extract test archive: cancelled");
    // The stop is seen before a.txt is written.
    EXPECT_FALSE(fs::exists(f.destination / "a.txt"));
}

}  // namespace
}  // namespace tarnwick
