/*
 * Resolves libarchive's entry points at run time from libarchive.so.13 into the ArchiveLibrary
 * table of function pointers, and scopes a per-thread UTF-8 character-type locale for archive name
 * conversion. load opens the shared object, binds each symbol the readers and writers use, and
 * returns a table only when every bind succeeded. Utf8ArchiveNames switches only the calling
 * thread's locale with uselocale and restores the earlier one when destroyed. It must therefore
 * live on the thread doing the archive work for as long as names are converted.
 */
#include "gameservers/shared/archive_library.h"

#include "core/shared_library.h"

namespace tarnwick {

Result<ArchiveLibrary> ArchiveLibrary::load() {
    auto library = SharedLibrary::open("libarchive.so.13");
    if (!library) return library.error();
    ArchiveLibrary api;
    // The braced list is evaluated in full before the loop runs, so every bind is attempted; the
    // loop then returns the first failure in list order.
    for (auto bound : {library->bind("archive_error_string", api.errorString),
                       library->bind("archive_read_new", api.readNew),
                       library->bind("archive_read_free", api.readFree),
                       library->bind("archive_read_support_filter_all", api.readSupportFilterAll),
                       library->bind("archive_read_support_format_all", api.readSupportFormatAll),
                       library->bind("archive_read_open_filename", api.readOpenFilename),
                       library->bind("archive_read_next_header", api.readNextHeader),
                       library->bind("archive_read_data", api.readData),
                       library->bind("archive_write_new", api.writeNew),
                       library->bind("archive_write_free", api.writeFree),
                       library->bind("archive_write_set_format_zip", api.writeSetFormatZip),
                       library->bind("archive_write_set_format_option", api.writeSetFormatOption),
                       library->bind("archive_write_set_bytes_per_block", api.writeSetBytesPerBlock),
                       library->bind("archive_write_set_bytes_in_last_block", api.writeSetBytesInLastBlock),
                       library->bind("archive_write_open_fd", api.writeOpenFd),
                       library->bind("archive_write_header", api.writeHeader),
                       library->bind("archive_write_data", api.writeData),
                       library->bind("archive_write_close", api.writeClose),
                       library->bind("archive_entry_new", api.entryNew),
                       library->bind("archive_entry_free", api.entryFree),
                       library->bind("archive_entry_pathname", api.entryPathname),
                       library->bind("archive_entry_pathname_utf8", api.entryPathnameUtf8),
                       library->bind("archive_entry_hardlink", api.entryHardlink),
                       library->bind("archive_entry_symlink", api.entrySymlink),
                       library->bind("archive_entry_filetype", api.entryFiletype),
                       library->bind("archive_entry_perm", api.entryPerm),
                       library->bind("archive_entry_set_pathname_utf8", api.entrySetPathnameUtf8),
                       library->bind("archive_entry_set_filetype", api.entrySetFiletype),
                       library->bind("archive_entry_set_perm", api.entrySetPerm),
                       library->bind("archive_entry_set_size", api.entrySetSize),
                       library->bind("archive_entry_set_mtime", api.entrySetMtime)}) {
        if (!bound) return bound.error();
    }
    return api;
}

Utf8ArchiveNames::Utf8ArchiveNames() {
    // A null base makes newlocale build a fresh locale in which only the character type comes from
    // "C.UTF-8". If that locale is not installed, it returns null and the thread's locale is left
    // untouched.
    utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // uselocale returns the thread's previous locale, which may be LC_GLOBAL_LOCALE; it is kept so
    // the destructor can put it back.
    if (utf8_) previous_ = ::uselocale(utf8_);
}

Utf8ArchiveNames::~Utf8ArchiveNames() {
    // Nothing was switched when newlocale failed, so there is nothing to restore or free.
    // Otherwise the old locale is restored before the UTF-8 one is freed, because freeing a locale
    // the thread still uses is undefined.
    if (!utf8_) return;
    ::uselocale(previous_);
    ::freelocale(utf8_);
}

}  // namespace tarnwick
