#pragma once
// ZIP files (the jars) and gzip-compressed tar files (the Java runtimes) built in memory, always the same bytes
// for the same entries.

#include <string>
#include <vector>

namespace fakevendor {

struct ArchiveEntry {
    std::string path;  // written as given: "../x" and "/x" included, for clients that must refuse them
    std::string content;
    int mode = 0644;
    bool directory = false;
};

std::string buildZip(const std::vector<ArchiveEntry>& entries);
// Fast compression: the runtimes' padding does not compress anyway.
std::string buildTarGz(const std::vector<ArchiveEntry>& entries);

}  // namespace fakevendor
