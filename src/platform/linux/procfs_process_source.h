#pragma once
// The process table of Linux read from /proc: the name is the executable's file name (from the exe link, so a
// program shows under the name it was started from), sockets are matched to a process through its descriptors.
// Processes of other users whose links cannot be read are skipped by name.

#include "platform/process_source.h"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace tarnwick {

class ProcfsProcessSource final : public ProcessSource {
public:
    explicit ProcfsProcessSource(std::filesystem::path root = "/proc");

    Result<std::vector<int>> listProcesses() override;
    Result<std::string> processName(int pid) override;
    Result<std::string> commandLine(int pid) override;
    Result<std::string> workingDirectory(int pid) override;
    Result<std::string> executablePath(int pid) override;
    Result<ProcessStat> processStat(int pid) override;
    Result<std::vector<ProcessSocket>> sockets(int pid) override;

private:
    // The machine's boot time from <root>/stat, read once.
    std::optional<std::int64_t> bootTimeSeconds();

    std::filesystem::path root_;
    std::mutex bootTimeMu_;
    std::optional<std::int64_t> bootTime_;
};

}  // namespace tarnwick
