#include "gameservers/shared/zip_directory.h"

#include "core/file_io.h"
#include "gameservers/shared/tree_walk.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using WriteArchive = std::unique_ptr<archive, ArchiveFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t kReadChunk = 64 * 1024;

Error archiveError(archive* a, const fs::path& archivePath) {
    const char* text = archive_error_string(a);
    return errorf("write {}: {}", archivePath.string(), text ? text : "archive error");
}

Status addFile(archive* a, const fs::path& archivePath, const TreeEntry& file, char* buffer) {
    // Non-blocking, so that a FIFO put in the file's place after the walk looked cannot hang the archive.
    FileDescriptor in{::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (in.fd < 0) return errorf("open {}: {}", file.path.string(), std::strerror(errno));
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return errorf("stat {}: {}", file.path.string(), std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return {};

    Entry entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), file.relative.generic_string().c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), info.st_mode & 07777);
    archive_entry_set_size(entry.get(), info.st_size);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (archive_write_header(a, entry.get()) < ARCHIVE_WARN) return archiveError(a, archivePath);

    // Exactly the size the header announced: a file that grows is cut there, one that shrinks is an error.
    auto left = static_cast<std::uint64_t>(info.st_size);
    while (left > 0) {
        ssize_t got = ::read(in.fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadChunk)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errorf("read {}: {}", file.path.string(), std::strerror(errno));
        if (got == 0) return errorf("read {}: the file shrank while it was archived", file.path.string());
        if (archive_write_data(a, buffer, static_cast<std::size_t>(got)) != got) return archiveError(a, archivePath);
        left -= static_cast<std::uint64_t>(got);
    }
    return {};
}

}  // namespace

Status zipDirectory(const fs::path& folder, const fs::path& archivePath) {
    if (archivePath.has_parent_path()) {
        if (auto made = fileio::createDirectories(archivePath.parent_path(), fs::perms(0755)); !made) return made;
    }
    FileDescriptor out{::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0) return errorf("create {}: {}", archivePath.string(), std::strerror(errno));

    WriteArchive a(archive_write_new());
    if (!a) return errorf("write {}: out of memory", archivePath.string());
    if (archive_write_set_format_zip(a.get()) != ARCHIVE_OK ||
        archive_write_set_format_option(a.get(), "zip", "compression", "deflate") != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(a.get(), 4096) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(a.get(), out.fd) != ARCHIVE_OK) {
        return archiveError(a.get(), archivePath);
    }

    auto buffer = std::make_unique<char[]>(kReadChunk);
    Status walked = walkTree(folder, [&](const TreeEntry& entry) -> Status {
        if (entry.kind != TreeEntryKind::RegularFile || entry.relative.empty()) return {};
        return addFile(a.get(), archivePath, entry, buffer.get());
    });
    // The archive is finished and closed whether the walk ended well or not; the walk's error comes first.
    const bool closed = archive_write_close(a.get()) == ARCHIVE_OK;
    if (!walked) return walked;
    if (!closed) return archiveError(a.get(), archivePath);
    const int fd = out.fd;
    out.fd = -1;
    if (::close(fd) != 0) return errorf("close {}: {}", archivePath.string(), std::strerror(errno));
    return {};
}

}  // namespace tarnwick
