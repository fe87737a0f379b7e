#pragma once
// The plugins the Modrinth stand-in offers: a library, a plugin that requires it, one made for an older game only,
// Simple Voice Chat (slug "simple-voice-chat", with a Fabric build beside the Paper ones), and one whose file
// comes without hashes.

#include <string>
#include <vector>

namespace fakevendor {

struct PluginFile {
    std::string fileName;
    std::string bytes;
    bool hashed = true;  // false: published with "hashes": {}
};

struct PluginVersion {
    std::string id;
    std::string name;
    std::string versionNumber;
    std::vector<std::string> gameVersions;
    std::vector<std::string> loaders;
    std::string datePublished;
    std::vector<std::string> requiredProjects;  // project ids
    PluginFile file;
};

struct PluginProject {
    std::string id;
    std::string slug;
    std::string title;
    std::string description;
    std::string author;
    std::vector<std::string> categories;
    long downloads = 0;
    std::vector<PluginVersion> versions;  // newest first
};

std::vector<PluginProject> pluginCatalogue();

}  // namespace fakevendor
