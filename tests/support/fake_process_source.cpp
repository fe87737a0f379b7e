/*
 * Implements the in-memory process table: add and remove edit a pid-keyed map, and every
 * per-process read goes through find. find copies the process out under the lock, so each read
 * then works on its own copy. A read fails when the process's flag or empty field calls for it.
 * Socket reads are counted per pid, for tests that check how often sockets were scanned.
 */
#include "support/fake_process_source.h"

namespace tarnwick::testing {

ProcessSocket tcpListen(int pid, int port, std::string address) {
    // TCP sockets made here are in state "LISTEN"; the UDP ones below have no state.
    return ProcessSocket{kSocketTcp, std::move(address), port, "LISTEN", pid};
}

ProcessSocket udpBound(int pid, int port, std::string address) {
    return ProcessSocket{kSocketUdp, std::move(address), port, "", pid};
}

void FakeProcessSource::add(FakeProcess process) {
    std::lock_guard lock(mu_);
    // A zero start time becomes the pid, so processes added without one still differ; adding a pid
    // again replaces that process whole.
    if (process.startTime == 0) process.startTime = static_cast<std::uint64_t>(process.pid);
    processes_[process.pid] = std::move(process);
}

void FakeProcessSource::remove(int pid) {
    std::lock_guard lock(mu_);
    processes_.erase(pid);
}

void FakeProcessSource::failListing(std::optional<std::string> error) {
    std::lock_guard lock(mu_);
    listingError_ = std::move(error);
}

Result<std::vector<int>> FakeProcessSource::listProcesses() {
    std::lock_guard lock(mu_);
    // The listing is in ascending pid order, and processes that vanish after listing are still
    // listed.
    if (listingError_) return makeError(*listingError_);
    std::vector<int> pids;
    for (const auto& [pid, process] : processes_) pids.push_back(pid);
    return pids;
}

Result<FakeProcess> FakeProcessSource::find(int pid) const {
    std::lock_guard lock(mu_);
    auto it = processes_.find(pid);
    // Missing and vanished processes fail alike, so every per-process read then reports "no such
    // process".
    if (it == processes_.end() || it->second.vanishesAfterListing) return errorf("no such process {}", pid);
    return it->second;
}

Result<std::string> FakeProcessSource::processName(int pid) {
    auto process = find(pid);
    if (!process) return process.error();
    if (process->nameUnreadable) return makeError("permission denied");
    return process->name;
}

Result<std::string> FakeProcessSource::commandLine(int pid) {
    auto process = find(pid);
    if (!process) return process.error();
    if (process->commandLineUnreadable) return makeError("permission denied");
    return process->commandLine;
}

Result<std::string> FakeProcessSource::workingDirectory(int pid) {
    auto process = find(pid);
    if (!process) return process.error();
    if (process->workingDir.empty()) return makeError("no working folder");
    return process->workingDir;
}

Result<std::string> FakeProcessSource::executablePath(int pid) {
    auto process = find(pid);
    if (!process) return process.error();
    if (process->executablePath.empty()) return makeError("no executable path");
    return process->executablePath;
}

Result<ProcessStat> FakeProcessSource::processStat(int pid) {
    auto process = find(pid);
    if (!process) return process.error();
    // The start time fills both numeric fields.
    return ProcessStat{process->startTime, true, static_cast<std::int64_t>(process->startTime)};
}

Result<std::vector<ProcessSocket>> FakeProcessSource::sockets(int pid) {
    auto process = find(pid);
    if (!process) return process.error();
    {
        std::lock_guard lock(mu_);
        ++socketReads_[pid];
    }
    if (process->socketsUnreadable) return makeError("permission denied");
    return process->sockets;
}

int FakeProcessSource::socketReads(int pid) const {
    std::lock_guard lock(mu_);
    auto it = socketReads_.find(pid);
    // 0 for a pid whose sockets were never read.
    return it == socketReads_.end() ? 0 : it->second;
}

}  // namespace tarnwick::testing
