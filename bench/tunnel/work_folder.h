#pragma once
// What every benchmark driver sets up before it starts programs: descriptors enough for its connections, and a
// fresh folder for keys, configurations and logs.

#include <filesystem>
#include <string>

namespace tarnwick::bench {

// Raises the soft limit of open descriptors towards 65536; the programs a driver starts inherit it.
void raiseDescriptorLimit();

// A fresh folder under $TMPDIR (or /tmp) named PROGRAM-XXXXXX, removed at the end unless kept.
class WorkFolder {
public:
    WorkFolder(std::string program, bool keep);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::string program_;
    bool keep_;
    std::filesystem::path path_;
};

}  // namespace tarnwick::bench
