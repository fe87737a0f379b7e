/*
 * Opens libcurl.so.4 and fills a CurlLibrary with the functions the HTTP client calls, each looked
 * up by its symbol name. A failure to open the library or to find any symbol becomes an error
 * result.
 */
#include "core/curl_library.h"

#include "core/shared_library.h"

namespace tarnwick {

Result<CurlLibrary> CurlLibrary::load() {
    auto library = SharedLibrary::open("libcurl.so.4");
    if (!library) return library.error();
    CurlLibrary curl;
    // Every bind runs while the list is built, before the loop. The loop then returns the first
    // failure in list order.
    for (auto bound : {library->bind("curl_global_init", curl.globalInit),
                       library->bind("curl_global_cleanup", curl.globalCleanup),
                       library->bind("curl_easy_init", curl.easyInit),
                       library->bind("curl_easy_reset", curl.easyReset),
                       library->bind("curl_easy_cleanup", curl.easyCleanup),
                       library->bind("curl_easy_setopt", curl.easySetopt),
                       library->bind("curl_easy_perform", curl.easyPerform),
                       library->bind("curl_easy_getinfo", curl.easyGetinfo),
                       library->bind("curl_easy_strerror", curl.easyStrerror),
                       library->bind("curl_slist_append", curl.slistAppend),
                       library->bind("curl_slist_free_all", curl.slistFreeAll)}) {
        if (!bound) return bound.error();
    }
    return curl;
}

}  // namespace tarnwick
