/*
 * Packs the regular files below a folder into a deflated ZIP with the runtime-loaded archive
 * library. zipDirectory creates the output file and configures the writer, then walks the folder.
 * For each regular file, addFile opens it, checks it again through the open descriptor, writes a
 * header and copies exactly the size that header announced. The writer is always closed, and the
 * file descriptor is closed explicitly so that a failed close is reported.
 */
#include "gameservers/shared/zip_directory.h"

#include "core/file_io.h"
#include "gameservers/shared/archive_library.h"
#include "gameservers/shared/tree_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

// The deleter holds the free function taken from the loaded library instead of naming it at
// compile time.
struct ArchiveFree {
    decltype(&::archive_write_free) free;
    void operator()(archive* a) const { free(a); }
};
struct EntryFree {
    decltype(&::archive_entry_free) free;
    void operator()(archive_entry* e) const { free(e); }
};
using WriteArchive = std::unique_ptr<archive, ArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

// Closes the descriptor when it goes out of scope unless fd was set back to -1 first.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t kReadChunk = 64 * 1024;

Error archiveError(const ArchiveLibrary& api, archive* a, const fs::path& archivePath) {
    const char* text = api.errorString(a);
    return errorf("write {}: {}", archivePath.string(), text ? text : "archive error");
}

Status addFile(const ArchiveLibrary& api, archive* a, const fs::path& archivePath, const TreeEntry& file, char* buffer) {
    // Non-blocking, so that a FIFO put in the file's place after the walk looked cannot hang the archive.
    FileDescriptor in{::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) return errorf("open {}: {}", file.path.string(), std::strerror(errno));
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return errorf("stat {}: {}", file.path.string(), std::strerror(errno));
    // Whatever is no longer a regular file by the time it is opened is skipped without an error.
    if (!S_ISREG(info.st_mode)) return {};

    Entry entry(api.entryNew(), EntryFree{api.entryFree});
    api.entrySetPathnameUtf8(entry.get(), file.relative.generic_string().c_str());
    api.entrySetFiletype(entry.get(), AE_IFREG);
    api.entrySetPerm(entry.get(), info.st_mode & 07777);
    api.entrySetSize(entry.get(), info.st_size);
    api.entrySetMtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    // Results below ARCHIVE_WARN are failures; a warning still lets the file be written.
    if (api.writeHeader(a, entry.get()) < ARCHIVE_WARN) return archiveError(api, a, archivePath);

    // Exactly the size the header announced: a file that grows is cut there, one that shrinks is an error.
    auto left = static_cast<std::uint64_t>(info.st_size);
    while (left > 0) {
        // Each read is at most one chunk: a 150000-byte file is read as 65536, 65536 and 18928
        // bytes.
        ssize_t got = ::read(in.fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadChunk)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errorf("read {}: {}", file.path.string(), std::strerror(errno));
        if (got == 0) return errorf("read {}: the file shrank while it was archived", file.path.string());
        // Any count other than the bytes handed over, including a short write, is treated as an
        // archive error.
        if (api.writeData(a, buffer, static_cast<std::size_t>(got)) != got) return archiveError(api, a, archivePath);
        left -= static_cast<std::uint64_t>(got);
    }
    return {};
}

}  // namespace

Status zipDirectory(const fs::path& folder, const fs::path& archivePath) {
    auto loaded = ArchiveLibrary::load();
    if (!loaded) return errorf("write {}: {}", archivePath.string(), loaded.errorText());
    const ArchiveLibrary& api = *loaded;
    Utf8ArchiveNames names;
    // An archive path that is just a file name has no parent to create.
    if (archivePath.has_parent_path()) {
        if (auto made = fileio::createDirectories(archivePath.parent_path(), fs::perms(0755)); !made) return made;
    }
    // Mode 0644 applies only to a newly created file; an existing archive is truncated and keeps
    // its own mode.
    FileDescriptor out{::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0) return errorf("create {}: {}", archivePath.string(), std::strerror(errno));

    WriteArchive a(api.writeNew(), ArchiveFree{api.writeFree});
    if (!a) return errorf("write {}: out of memory", archivePath.string());
    if (api.writeSetFormatZip(a.get()) != ARCHIVE_OK ||
        api.writeSetFormatOption(a.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
        // Names are stored as UTF-8 and flagged so, or unzip tools read a world called "Zuhause-Ü" in CP437.
        api.writeSetFormatOption(a.get(), "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK ||
        api.writeSetBytesPerBlock(a.get(), 4096) != ARCHIVE_OK ||
        api.writeSetBytesInLastBlock(a.get(), 1) != ARCHIVE_OK ||
        api.writeOpenFd(a.get(), out.fd) != ARCHIVE_OK) {
        return archiveError(api, a.get(), archivePath);
    }

    auto buffer = std::make_unique<char[]>(kReadChunk);
    Status walked = walkTree(folder, [&](const TreeEntry& entry) -> Status {
        // The root is skipped even when it is itself a regular file, since it would give an entry
        // with an empty name.
        if (entry.kind != TreeEntryKind::RegularFile || entry.relative.empty()) return {};
        return addFile(api, a.get(), archivePath, entry, buffer.get());
    });
    // The archive is finished and closed whether the walk ended well or not; the walk's error comes first.
    const bool closed = api.writeClose(a.get()) == ARCHIVE_OK;
    // When the walk failed, the close result is not reported.
    if (!walked) return walked;
    if (!closed) return archiveError(api, a.get(), archivePath);
    // Clearing fd first keeps the destructor from closing it again, and lets a failed close be
    // returned.
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return errorf("close {}: {}", archivePath.string(), std::strerror(errno));
    return {};
}

}  // namespace tarnwick
