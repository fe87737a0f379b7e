#pragma once
// The plugins offered without a search: a short list of well-known Paper plugins, by Modrinth project id or slug.

#include "gameservers/minecraft/plugin_records.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// The catalogue in the order the interface lists it; a fresh copy on every call.
std::vector<PaperPluginOption> paperPluginCatalogue();

// The catalogue's name for a project id or slug (compared ignoring case); empty when it is not listed.
std::string catalogueNameFor(std::string_view projectId);

}  // namespace tarnwick
