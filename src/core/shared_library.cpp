/*
 * Opens a library by soname with dlopen and finds symbols with dlsym. A failed open carries
 * dlerror's text, and a missing symbol gives a null address.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace tarnwick {

Result<SharedLibrary> SharedLibrary::open(const std::string& soname) {
    void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* detail = dlerror();
        return errorf("cannot load {}: {}", soname, detail ? detail : "unknown error");
    }
    return SharedLibrary(handle, soname);
}

void* SharedLibrary::lookup(const char* name) const { return dlsym(handle_, name); }

}  // namespace tarnwick
