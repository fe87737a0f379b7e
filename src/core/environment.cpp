/*
 * Builds the two EnvLookup sources: the process environment through getenv, and a fixed map. Both
 * return an empty string for an unset name.
 */
#include "core/environment.h"

#include <cstdlib>

namespace tarnwick {

EnvLookup processEnvironment() {
    return [](std::string_view name) {
        // getenv needs a null-terminated name, so the view is copied into a string; the value is
        // copied out as well.
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::string(value) : std::string();
    };
}

// std::less<> lets find take the string_view directly, without building a string.
EnvLookup fixedEnvironment(std::map<std::string, std::string, std::less<>> values) {
    return [values = std::move(values)](std::string_view name) {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
}

}  // namespace tarnwick
