#pragma once
// libarchive's functions, looked up in libarchive.so.13 when an archive is first read or written. Linked, it brings
// eleven more libraries (ICU, libxml2, the compressors, nettle) and about 2 MB of resident pages into every process,
// including `tarnwick tunnel`, which never unpacks anything. Its headers still give the types.

#include "core/result.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

namespace tarnwick {

struct ArchiveLibrary {
    decltype(&::archive_error_string) errorString = nullptr;

    decltype(&::archive_read_new) readNew = nullptr;
    decltype(&::archive_read_free) readFree = nullptr;
    decltype(&::archive_read_support_filter_all) readSupportFilterAll = nullptr;
    decltype(&::archive_read_support_format_all) readSupportFormatAll = nullptr;
    decltype(&::archive_read_open_filename) readOpenFilename = nullptr;
    decltype(&::archive_read_next_header) readNextHeader = nullptr;
    decltype(&::archive_read_data) readData = nullptr;

    decltype(&::archive_write_new) writeNew = nullptr;
    decltype(&::archive_write_free) writeFree = nullptr;
    decltype(&::archive_write_set_format_zip) writeSetFormatZip = nullptr;
    decltype(&::archive_write_set_format_option) writeSetFormatOption = nullptr;
    decltype(&::archive_write_set_bytes_per_block) writeSetBytesPerBlock = nullptr;
    decltype(&::archive_write_set_bytes_in_last_block) writeSetBytesInLastBlock = nullptr;
    decltype(&::archive_write_open_fd) writeOpenFd = nullptr;
    decltype(&::archive_write_header) writeHeader = nullptr;
    decltype(&::archive_write_data) writeData = nullptr;
    decltype(&::archive_write_close) writeClose = nullptr;

    decltype(&::archive_entry_new) entryNew = nullptr;
    decltype(&::archive_entry_free) entryFree = nullptr;
    decltype(&::archive_entry_pathname) entryPathname = nullptr;
    decltype(&::archive_entry_pathname_utf8) entryPathnameUtf8 = nullptr;
    decltype(&::archive_entry_hardlink) entryHardlink = nullptr;
    decltype(&::archive_entry_symlink) entrySymlink = nullptr;
    decltype(&::archive_entry_filetype) entryFiletype = nullptr;
    decltype(&::archive_entry_perm) entryPerm = nullptr;
    decltype(&::archive_entry_set_pathname_utf8) entrySetPathnameUtf8 = nullptr;
    decltype(&::archive_entry_set_filetype) entrySetFiletype = nullptr;
    decltype(&::archive_entry_set_perm) entrySetPerm = nullptr;
    decltype(&::archive_entry_set_size) entrySetSize = nullptr;
    decltype(&::archive_entry_set_mtime) entrySetMtime = nullptr;

    static Result<ArchiveLibrary> load();
};

// Makes this thread's character type UTF-8 while it lives. libarchive converts entry names to the current locale's
// character set, and in the "C" locale a process starts with, every non-ASCII name fails to convert and is lost, so
// a world called "Zuhause-Ü" could be neither unpacked nor zipped. Linux file names are UTF-8 bytes, which is what
// this gives back.
class Utf8ArchiveNames {
public:
    Utf8ArchiveNames();
    ~Utf8ArchiveNames();
    Utf8ArchiveNames(const Utf8ArchiveNames&) = delete;
    Utf8ArchiveNames& operator=(const Utf8ArchiveNames&) = delete;

private:
    locale_t utf8_ = static_cast<locale_t>(nullptr);
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

}  // namespace tarnwick
