/*
 * Declares an owner of one temporary folder, plus whole-file read and write helpers. Copying is
 * deleted so that only one owner removes the folder, and operator/ joins a child path onto it.
 */
#pragma once
// A fresh folder per test, removed afterwards.

#include <filesystem>

namespace tarnwick::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

std::string readText(const std::filesystem::path& file);
void writeText(const std::filesystem::path& file, std::string_view content);

}  // namespace tarnwick::testing
