#pragma once
// The headless account commands for hosts without a desktop:
//   tarnwick login --email E [--password-stdin]   signs in as the interface does and keeps the state
//   tarnwick logout                                signs out
//   tarnwick status                                prints {"loggedIn", "user", "session"} (never a token value)
// Errors go to standard error as "tarnwick COMMAND: TEXT" with exit code 1.

#include <string>

namespace tarnwick::cli {

struct LoginOptions {
    std::string email;
    bool passwordFromStdin = false;
};

int runLogin(const LoginOptions& options);
int runLogout();
int runStatus();

}  // namespace tarnwick::cli
