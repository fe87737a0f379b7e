#pragma once
// A system library opened when first needed instead of linked: libcurl and libsecret bring some forty libraries
// (GnuTLS, Kerberos, LDAP, GLib) whose start-up code and pages would sit in every process, including
// `tarnwick tunnel`, which never makes an HTTP request or touches the secret service. Their headers still give the
// types; only the functions are looked up here.

#include "core/result.h"

#include <string>

namespace tarnwick {

class SharedLibrary {
public:
    // Loads `soname` (for example "libcurl.so.4") with every symbol bound now, so a broken installation shows here.
    // The library stays loaded until the process ends, since such libraries keep handlers that must not outlive
    // their code.
    static Result<SharedLibrary> open(const std::string& soname);

    // Points `function` at the symbol `name`, or says which symbol is missing.
    template <typename Function>
    Status bind(const char* name, Function*& function) const {
        void* address = lookup(name);
        if (!address) return errorf("{} has no symbol {}", soname_, name);
        function = reinterpret_cast<Function*>(address);
        return {};
    }

private:
    SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
    void* lookup(const char* name) const;

    void* handle_;  // never closed: the library is loaded for good
    std::string soname_;
};

}  // namespace tarnwick
