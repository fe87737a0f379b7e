/*
 * Sends a signal to a process, or to its whole group when it leads one, and reports errno text on
 * failure.
 */
#include "platform/process_signal.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

Status signalProcessTree(int pid, int signal) {
    if (pid <= 0) return makeError("no such process");
    const pid_t target = ::getpgid(pid) == pid ? -pid : pid;
    if (::kill(target, signal) != 0) return makeError(std::strerror(errno));
    return {};
}

}  // namespace tarnwick
