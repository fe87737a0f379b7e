/*
 * Builds ZIP or gzip-compressed tar archives into a std::string through libarchive, using a write
 * callback that appends each block to the string. Each entry gets a fixed mtime, a size taken from
 * its content and, for directories, fixed permissions, so the same entry list gives the same
 * bytes. Any libarchive failure becomes a std::runtime_error carrying libarchive's message.
 */
#include "archive_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace fakevendor {

namespace {

// 2025-01-15 12:00:00 UTC: a fixed time keeps the bytes, and so the published digests, stable.
constexpr time_t kEntryTime = 1736942400;

// Deleters for unique_ptr, so the writer and each entry are freed even when check throws midway.
struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// libarchive's write callback: target is the std::string given to archive_write_open, and
// returning the full length reports that every byte was taken.
la_ssize_t appendToString(archive*, void* target, const void* buffer, size_t length) {
    static_cast<std::string*>(target)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Any result below ARCHIVE_OK, warnings included, throws.
void check(archive* a, int result) {
    if (result < ARCHIVE_OK) throw std::runtime_error(std::string("libarchive: ") + archive_error_string(a));
}

std::string build(const std::vector<ArchiveEntry>& entries, bool tarGz) {
    std::unique_ptr<archive, ArchiveFree> a(archive_write_new());
    if (tarGz) {
        // A tar in the restricted pax format, gzip-compressed at level 1.
        check(a.get(), archive_write_set_format_pax_restricted(a.get()));
        check(a.get(), archive_write_add_filter_gzip(a.get()));
        check(a.get(), archive_write_set_filter_option(a.get(), "gzip", "compression-level", "1"));
        // Without the time of writing in the gzip header (older libarchive always leaves it out).
        archive_write_set_filter_option(a.get(), "gzip", "timestamp", nullptr);
    } else {
        // The ZIP branch sets no filter, so the container's own compression applies.
        check(a.get(), archive_write_set_format_zip(a.get()));
    }
    // No padding of the last block: the bytes end where the archive does.
    check(a.get(), archive_write_set_bytes_in_last_block(a.get(), 1));
    std::string out;
    // out is the callback's target; it must stay alive until archive_write_close below has flushed
    // into it.
    check(a.get(), archive_write_open(a.get(), &out, nullptr, appendToString, nullptr));
    for (const auto& item : entries) {
        std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), item.path.c_str());
        archive_entry_set_filetype(entry.get(), item.directory ? AE_IFDIR : AE_IFREG);
        // Directories always get 0755, with size 0 and no data; files get their own mode.
        archive_entry_set_perm(entry.get(), static_cast<mode_t>(item.directory ? 0755 : item.mode));
        archive_entry_set_size(entry.get(), item.directory ? 0 : static_cast<la_int64_t>(item.content.size()));
        archive_entry_set_mtime(entry.get(), kEntryTime, 0);
        check(a.get(), archive_write_header(a.get(), entry.get()));
        // Empty files write no data; a short write becomes a throw through check with
        // ARCHIVE_FATAL.
        if (!item.directory && !item.content.empty() &&
            archive_write_data(a.get(), item.content.data(), item.content.size()) < 0)
            check(a.get(), ARCHIVE_FATAL);
    }
    // Closing writes the remaining data (tar end blocks and gzip trailer, or the ZIP central
    // directory), so out is complete only after this.
    check(a.get(), archive_write_close(a.get()));
    return out;
}

}  // namespace

std::string buildZip(const std::vector<ArchiveEntry>& entries) { return build(entries, false); }

std::string buildTarGz(const std::vector<ArchiveEntry>& entries) { return build(entries, true); }

}  // namespace fakevendor
