#pragma once
// Environment variables are read through this seam so that overrides are tested without touching the process.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tarnwick {

// The variable's value; empty when unset.
using EnvLookup = std::function<std::string(std::string_view name)>;

EnvLookup processEnvironment();
EnvLookup fixedEnvironment(std::map<std::string, std::string, std::less<>> values);

}  // namespace tarnwick
