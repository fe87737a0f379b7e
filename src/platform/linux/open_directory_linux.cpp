/*
 * Opens a folder in the desktop's file manager by running xdg-open on it and waiting for it to
 * exit.
 */
#include "platform/open_directory.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace tarnwick {

Status openDirectory(const std::filesystem::path& folder) {
    std::error_code ec;
    // An error from the check also counts as not a folder.
    if (!std::filesystem::is_directory(folder, ec)) return errorf("not a folder: {}", folder.string());
    std::string program = "xdg-open";
    std::string argument = folder.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ); error != 0) {
        return errorf("start xdg-open: {}", std::strerror(error));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errorf("wait for xdg-open: {}", std::strerror(errno));
    }
    // Ending by a signal or with a non-zero exit code counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return makeError("xdg-open could not open the folder");
    return {};
}

}  // namespace tarnwick
