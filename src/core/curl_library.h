#pragma once
// libcurl's functions as the HTTP client uses them, looked up in libcurl.so.4 on first use (see shared_library.h).

#include "core/result.h"

#include <curl/curl.h>

namespace tarnwick {

struct CurlLibrary {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_global_cleanup) globalCleanup = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_reset) easyReset = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;

    // The OpenSSL build of libcurl (Debian's libcurl4): the client adds certificates to its OpenSSL context.
    static Result<CurlLibrary> load();
};

}  // namespace tarnwick
