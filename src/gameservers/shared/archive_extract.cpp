/*
 * Extracts an archive through an ArchiveLibrary's functions into a destination without letting any
 * entry escape it. Extraction opens the destination once as a directory descriptor and reads
 * headers in order; each entry's path is normalised into components and refused when absolute or
 * climbing with "..". Folders and files are then created relative to that descriptor with
 * O_NOFOLLOW, so no symbolic link is made or followed. The stop token is checked between entries
 * and between data blocks, and the first error ends the run, leaving what was already written.
 */
#include "gameservers/shared/archive_extract.h"

#include "core/file_io.h"
#include "gameservers/shared/archive_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
constexpr mode_t kFolderMode = 0755;

struct ArchiveReadFree {
    // Holds the library's own free function, so the reader is released by the library that created
    // it.
    decltype(&::archive_read_free) free;
    void operator()(archive* a) const { free(a); }
};
using ReadArchive = std::unique_ptr<archive, ArchiveReadFree>;

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    // The moved-from object gets -1, so only one destructor closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The close's own error, which for a written file can be the first sign of a failed write.
    int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    void reset() {
        // Errors of this close are ignored; close() is the way to see them.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

class Extraction {
public:
    Extraction(const ArchiveLibrary& api, const fs::path& archivePath, std::string_view what, std::stop_token stop)
        : api_(api), archivePath_(archivePath), what_(what), stop_(std::move(stop)) {}

    Result<ExtractedArchive> run(const fs::path& destination) {
        if (auto made = fileio::createDirectories(destination, fs::perms(kFolderMode)); !made) return made.error();
        // Every later mkdirat and openat starts from this descriptor rather than from the path.
        root_ = Descriptor(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!root_.valid()) return errorf("open {}: {}", destination.string(), std::strerror(errno));

        ReadArchive reader(api_.readNew(), ArchiveReadFree{api_.readFree});
        if (!reader) return errorf("read {} {}: out of memory", what_, archivePath_.string());
        archive* a = reader.get();
        api_.readSupportFilterAll(a);
        api_.readSupportFormatAll(a);
        if (api_.readOpenFilename(a, archivePath_.c_str(), kBlockSize) != ARCHIVE_OK) return archiveError(a);

        block_ = std::make_unique<char[]>(kBlockSize);
        for (;;) {
            if (stop_.stop_requested()) return cancelled();
            archive_entry* entry = nullptr;
            int next = api_.readNextHeader(a, &entry);
            if (next == ARCHIVE_EOF) break;
            // ARCHIVE_WARN is accepted, so an entry with a warning is still extracted; only lower
            // codes end the run.
            if (next < ARCHIVE_WARN) return archiveError(a);
            if (auto done = extractEntry(a, entry); !done) return done.error();
        }
        return result_;
    }

private:
    Status extractEntry(archive* a, archive_entry* entry) {
        const char* rawName = api_.entryPathname(entry);
        // The UTF-8 name is used only when the plain one is missing.
        if (!rawName) rawName = api_.entryPathnameUtf8(entry);
        std::string name = rawName ? rawName : "";
        auto parts = containedParts(name);
        if (!parts) return parts.error();

        // A link is never made: a later entry written through it could land anywhere.
        bool link = api_.entryHardlink(entry) || api_.entrySymlink(entry);
        // Hard links are skipped too and counted in skippedLinks.
        if (link || api_.entryFiletype(entry) == AE_IFLNK) {
            ++result_.skippedLinks;
            return {};
        }
        mode_t recorded = api_.entryPerm(entry);
        switch (api_.entryFiletype(entry)) {
            case AE_IFDIR: {
                if (parts->empty()) return {};  // "./": the destination itself
                // Mode 0777 becomes (0777 & 0755) | 0700 = 0755, and 0500 becomes 0700, so the
                // owner can always write into a folder made here.
                auto folder = openFolder(name, *parts, parts->size(), (recorded & 0755) | 0700);
                if (!folder) return folder.error();
                return {};
            }
            case AE_IFREG:
                if (parts->empty()) return invalidPath(name, "it names the destination itself");
                // Setuid, setgid, sticky and group or other write bits are dropped: 0777 and 04755
                // both become 0755.
                return writeFile(a, name, *parts, recorded & 0755);
            default:
                return {};  // devices, FIFOs, sockets: nothing a game server needs
        }
    }

    // The entry's path components, normalised, or an error when it is absolute or climbs out of the destination.
    Result<std::vector<std::string>> containedParts(const std::string& name) {
        fs::path path(name);
        if (name.empty() || path.is_absolute() || path.has_root_name()) {
            return invalidPath(name, "path is outside the destination");
        }
        std::vector<std::string> parts;
        // lexically_normal turns "a/./b/../c" into "a/c", so a ".." that stays inside is accepted;
        // "../x" or "a/../../x" keeps a leading ".." and is refused.
        for (const auto& part : path.lexically_normal()) {
            std::string component = part.string();
            if (component.empty() || component == ".") continue;
            if (component == "..") return invalidPath(name, "path is outside the destination");
            parts.push_back(std::move(component));
        }
        return parts;
    }

    // Opens (creating when missing) the first `depth` components below the destination, one level at a time and
    // never through a symbolic link, so a link already in the destination cannot lead the writes elsewhere.
    // A folder made here for the last component gets `lastMode`; every other one 0755.
    Result<Descriptor> openFolder(const std::string& name, const std::vector<std::string>& parts, std::size_t depth,
                                  mode_t lastMode) {
        // A duplicate of the root, so moving `current` down the tree never closes root_.
        Descriptor current(::dup(root_.get()));
        if (!current.valid()) return errorf("open {}: {}", name, std::strerror(errno));
        for (std::size_t i = 0; i < depth; ++i) {
            const char* component = parts[i].c_str();
            mode_t mode = i + 1 == depth ? lastMode : kFolderMode;
            bool made = ::mkdirat(current.get(), component, mode) == 0;
            // EEXIST also covers an existing non-folder, which then fails at the openat below.
            if (!made && errno != EEXIST) return errorf("create folder {}: {}", name, std::strerror(errno));
            Descriptor next(::openat(current.get(), component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) return openError(current.get(), component, name, "open folder");
            // The process's umask must not narrow what the archive may give.
            if (made && ::fchmod(next.get(), mode) != 0) return errorf("chmod {}: {}", name, std::strerror(errno));
            current = std::move(next);
        }
        return current;
    }

    Status writeFile(archive* a, const std::string& name, const std::vector<std::string>& parts, mode_t mode) {
        // Parents get 0755 only when made here; an existing folder keeps its mode.
        auto folder = openFolder(name, parts, parts.size() - 1, kFolderMode);
        if (!folder) return folder.error();
        Descriptor file(::openat(folder->get(), parts.back().c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.valid()) return openError(folder->get(), parts.back().c_str(), name, "create");
        // Also for a file that was already there, and past the umask: an executable stays executable.
        if (::fchmod(file.get(), mode) != 0) return errorf("chmod {}: {}", name, std::strerror(errno));
        for (;;) {
            if (stop_.stop_requested()) return cancelled();
            la_ssize_t got = api_.readData(a, block_.get(), kBlockSize);
            if (got == 0) break;
            if (got < 0) return archiveError(a);
            std::string_view bytes(block_.get(), static_cast<std::size_t>(got));
            while (!bytes.empty()) {
                ssize_t put = ::write(file.get(), bytes.data(), bytes.size());
                // A write interrupted by a signal is retried, and a short write loops on the
                // remainder.
                if (put < 0 && errno == EINTR) continue;
                if (put < 0) return errorf("write {}: {}", name, std::strerror(errno));
                bytes.remove_prefix(static_cast<std::size_t>(put));
            }
        }
        // The file is counted only after a successful close.
        if (file.close() != 0) return errorf("close {}: {}", name, std::strerror(errno));
        ++result_.files;
        return {};
    }

    // O_NOFOLLOW refuses a symbolic link with ELOOP, or with ENOTDIR when a folder was asked for.
    Error openError(int folder, const char* component, const std::string& name, const char* what) {
        // errno is saved first, since fstatat below may overwrite it.
        int error = errno;
        struct stat info {};
        // Only a link at that component turns into an invalid-path error; any other cause keeps
        // the saved errno text.
        if (::fstatat(folder, component, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            return invalidPath(name, "a symbolic link is in the way");
        }
        return errorf("{} {}: {}", what, name, std::strerror(error));
    }

    Error invalidPath(const std::string& name, std::string_view reason) {
        return errorf("invalid {} path \"{}\": {}", what_, name, reason);
    }

    Error archiveError(archive* a) {
        const char* text = api_.errorString(a);
        return errorf("read {} {}: {}", what_, archivePath_.string(), text ? text : "archive error");
    }

    Error cancelled() { return errorf("extract {}: cancelled", what_); }

    const ArchiveLibrary& api_;
    // A reference: the path must outlive the Extraction, which extractArchive builds and runs
    // within one expression.
    const fs::path& archivePath_;
    std::string_view what_;
    std::stop_token stop_;
    Descriptor root_;
    std::unique_ptr<char[]> block_;
    ExtractedArchive result_;
};

}  // namespace

Result<ExtractedArchive> extractArchive(const fs::path& archive, const fs::path& destination, std::string_view what,
                                        std::stop_token stop) {
    auto api = ArchiveLibrary::load();
    if (!api) return errorf("extract {}: {}", what, api.errorText());
    Utf8ArchiveNames names;
    return Extraction(*api, archive, what, std::move(stop)).run(destination);
}

}  // namespace tarnwick
