#include "platform/open_url.h"

#include "core/log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace tarnwick {

Status openBrowser(const std::string& url) {
    if (auto valid = validateWebURL(url); !valid) return valid;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0) {
        return errorf("start xdg-open: {}", std::strerror(error));
    }
    // The browser may keep the opener running; reap it in the background so the caller does not wait.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& e) {
        // The browser opens all the same; only its opener stays unreaped until the client exits.
        logf("[APP] No thread to wait for xdg-open: {}", e.what());
    }
    return {};
}

}  // namespace tarnwick
