/*
 * Reads process facts from a procfs tree rooted at root_. The process list comes from the numeric
 * folder names, and the name, path and working folder come from the exe and cwd links. The command
 * line comes from cmdline and the run state and start time from the per-process stat file. Sockets
 * are found by collecting the socket inodes of the fd links and looking them up in the per-process
 * net tables. Start times add the per-process tick count to the boot time, which is read from
 * root_/stat and cached under bootTimeMu_ once found.
 */
#include "platform/linux/procfs_process_source.h"

#include "platform/linux/proc_net_sockets.h"
#include "platform/linux/unique_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace tarnwick {

namespace {

Error errnoError(const std::string& what, int error) { return errorf("{}: {}", what, std::strerror(error)); }

Result<std::string> readLink(const std::string& path) {
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0) return errnoError("readlink " + path, errno);
    // readlink does not add a NUL, so the length n bounds the string.
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The kernel's files report a size of 0; read until the end.
Result<std::string> readWhole(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return errnoError("open " + path, errno);
    std::string out;
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errnoError("read " + path, errno);
        if (n == 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// A link to a file removed since the process started reads "PATH (deleted)".
std::string withoutDeletedMark(std::string path) {
    constexpr std::string_view mark = " (deleted)";
    // The test is strictly greater, so a path that is nothing but " (deleted)" stays as it is.
    if (path.size() > mark.size() && path.compare(path.size() - mark.size(), mark.size(), mark) == 0) {
        path.resize(path.size() - mark.size());
    }
    return path;
}

// Decides which cmdline arguments get quoted.
bool hasBlank(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

ProcfsProcessSource::ProcfsProcessSource(std::filesystem::path root) : root_(std::move(root)) {}

Result<std::vector<int>> ProcfsProcessSource::listProcesses() {
    // DirCloser closes the folder on every return path.
    std::unique_ptr<DIR, DirCloser> dir(::opendir(root_.c_str()));
    if (!dir) return errnoError("open " + root_.string(), errno);
    std::vector<int> pids;
    while (dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        int pid = 0;
        auto [end, error] = std::from_chars(name, name + std::strlen(name), pid);
        // Only all-digit names with a positive value count as processes; names such as "self" fail
        // to parse or leave trailing characters.
        if (error == std::errc{} && *end == '\0' && pid > 0) pids.push_back(pid);
    }
    return pids;
}

Result<std::string> ProcfsProcessSource::processName(int pid) {
    auto path = executablePath(pid);
    if (!path) return path.error();
    // The name comes from the exe link, so "/usr/bin/foo" gives "foo"; an unreadable link fails
    // the call.
    return std::filesystem::path(*path).filename().string();
}

Result<std::string> ProcfsProcessSource::executablePath(int pid) {
    auto link = readLink((root_ / std::to_string(pid) / "exe").string());
    if (!link) return link.error();
    return withoutDeletedMark(std::move(*link));
}

Result<std::string> ProcfsProcessSource::commandLine(int pid) {
    auto raw = readWhole((root_ / std::to_string(pid) / "cmdline").string());
    if (!raw) return raw.error();
    // Arguments are NUL-terminated; one with blanks is quoted, as a command line shows it.
    std::string line;
    std::size_t start = 0;
    while (start < raw->size()) {
        std::size_t end = raw->find('\0', start);
        // The last argument may lack its NUL; it then runs to the end of the data.
        if (end == std::string::npos) end = raw->size();
        std::string_view argument(raw->data() + start, end - start);
        if (!line.empty()) line += ' ';
        if (hasBlank(argument)) {
            line += '"';
            line += argument;
            line += '"';
        } else {
            line += argument;
        }
        // Steps past the NUL. For example, "ls\0-l\0" gives "ls -l", and "a b\0" gives the
        // argument in double quotes.
        start = end + 1;
    }
    return line;
}

Result<std::string> ProcfsProcessSource::workingDirectory(int pid) {
    auto link = readLink((root_ / std::to_string(pid) / "cwd").string());
    if (!link) return link.error();
    return withoutDeletedMark(std::move(*link));
}

std::optional<std::int64_t> ProcfsProcessSource::bootTimeSeconds() {
    std::lock_guard lock(bootTimeMu_);
    // Once found, the cached value is returned. A missing or unparsable btime leaves it empty, so
    // the file is read again on the next call.
    if (bootTime_) return bootTime_;
    auto text = readWhole((root_ / "stat").string());
    if (!text) return std::nullopt;
    // "btime <seconds since the epoch>" on a line of its own.
    for (std::string_view rest = *text; !rest.empty();) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.starts_with("btime ")) {
            std::int64_t seconds = 0;
            line.remove_prefix(6);
            auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
            if (ec == std::errc()) bootTime_ = seconds;
            break;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return bootTime_;
}

Result<ProcessStat> ProcfsProcessSource::processStat(int pid) {
    auto text = readWhole((root_ / std::to_string(pid) / "stat").string());
    if (!text) return text.error();
    // "pid (comm) state ppid ..."; the name may hold blanks and parentheses, so fields count from the last ")".
    auto close = text->rfind(')');
    if (close == std::string::npos) return errorf("unexpected stat line of process {}", pid);
    std::string_view rest(text->data() + close + 1, text->size() - close - 1);
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ' && rest[i] != '\n') ++i;
        if (i > start) fields.push_back(rest.substr(start, i - start));
        // Only the first line is split.
        if (i < rest.size() && rest[i] == '\n') break;
    }
    // fields[0] is the state (field 3), fields[19] the start time (field 22).
    if (fields.size() < 20) return errorf("unexpected stat line of process {}", pid);
    ProcessStat stat;
    char state = fields[0].empty() ? '?' : fields[0][0];
    // Z and X/x states count as not running; any other state letter counts as running.
    stat.running = state != 'Z' && state != 'X' && state != 'x';
    std::from_chars(fields[19].data(), fields[19].data() + fields[19].size(), stat.startTime);
    // Ticks since boot, plus the boot time: the same value on every read while the machine runs.
    if (auto booted = bootTimeSeconds(); booted && *booted > 0) {
        const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
        if (ticksPerSecond > 0) {
            // Ticks become milliseconds after boot. With 100 ticks per second and startTime 12345,
            // the offset is 12345*1000/100 = 123450 ms.
            stat.startedAtUnixMs = *booted * 1000 + static_cast<std::int64_t>(stat.startTime * 1000 /
                                                                              static_cast<std::uint64_t>(ticksPerSecond));
        }
    }
    return stat;
}

Result<std::vector<ProcessSocket>> ProcfsProcessSource::sockets(int pid) {
    auto base = root_ / std::to_string(pid);
    std::string fdFolder = (base / "fd").string();
    std::unique_ptr<DIR, DirCloser> dir(::opendir(fdFolder.c_str()));
    if (!dir) return errnoError("open " + fdFolder, errno);
    std::unordered_set<std::uint64_t> inodes;
    constexpr std::string_view prefix = "socket:[";
    char link[64];
    while (dirent* entry = ::readdir(dir.get())) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.') continue;
        // The link is read relative to the open fd folder. Links to files, pipes and other objects
        // then fail the prefix test.
        ssize_t n = ::readlinkat(::dirfd(dir.get()), entry->d_name, link, sizeof link);
        // The link must be longer than the prefix so digits can follow. "socket:[4711]" gives
        // 4711, and the closing "]" ends the number.
        if (n <= static_cast<ssize_t>(prefix.size()) || std::string_view(link, prefix.size()) != prefix) continue;
        std::uint64_t inode = 0;
        auto [end, error] = std::from_chars(link + prefix.size(), link + n, inode);
        if (error == std::errc{}) inodes.insert(inode);
    }
    std::vector<ProcessSocket> out;
    // Without socket descriptors there is no need to read the net tables.
    if (inodes.empty()) return out;

    struct Table {
        const char* file;
        int type;
        bool ipv6;
    };
    static constexpr Table tables[] = {
        {"tcp", kSocketTcp, false}, {"tcp6", kSocketTcp, true}, {"udp", kSocketUdp, false}, {"udp6", kSocketUdp, true}};
    for (const auto& table : tables) {
        // A kernel without IPv6 has no tcp6 and udp6 tables.
        auto text = readWhole((base / "net" / table.file).string());
        if (!text) continue;
        for (auto& entry : procfs::parseSocketTable(*text, table.type, table.ipv6)) {
            // The tables can list sockets of other processes. Only entries whose inode one of this
            // process's descriptors points at are kept.
            if (!inodes.contains(entry.inode)) continue;
            entry.socket.ownerPid = pid;
            out.push_back(std::move(entry.socket));
        }
    }
    return out;
}

}  // namespace tarnwick
