/*
 * Implements login, logout and status. Each one starts the app process, makes its calls and prints
 * a single JSON line on standard output, while failures go through fail to standard error. The log
 * is flushed before either kind of output is printed, so the result or the error follows any
 * pending log lines.
 */
#include "cli/account_commands.h"

#include "api/api_records.h"
#include "app/app_process.h"
#include "core/log.h"
#include "core/text.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace tarnwick::cli {

namespace {

int fail(const char* command, const std::string& message) {
    log::flush();  // the error is the last line
    std::cerr << "tarnwick " << command << ": " << message << std::endl;
    return 1;
}

// One line from standard input; on a terminal with a prompt and without echo.
std::string readPassword(bool quiet) {
    // Echo is switched off only when standard input is a terminal. Piped input is read as it
    // comes.
    bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        // quiet (--password-stdin) suppresses the prompt and the newline after it, but echo is
        // still turned off on a terminal.
        if (!quiet) std::cerr << "Password: " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        if (!quiet) std::cerr << std::endl;
    }
    // A trailing carriage return is stripped, so a password piped from a file with CRLF line
    // endings is not changed.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

OrderedJson sessionWithoutToken(const SessionData& session) { return encodeForPage(session); }

}  // namespace

int runLogin(const LoginOptions& options) {
    std::string password = readPassword(options.passwordFromStdin);
    // An empty line is refused before the app process is started.
    if (password.empty()) return fail("login", "a password is required");
    auto process = startAppProcess();
    // Only the email is trimmed; the password is passed exactly as read.
    auto login = process->app->Login(text::trim(options.email), password);
    if (!login) return fail("login", login.errorText());
    log::flush();
    std::cout << OrderedJson{{"loggedIn", true}, {"user", encodeRecord(login->user)}}.dump() << std::endl;
    return 0;
}

int runLogout() {
    auto process = startAppProcess();
    process->app->Logout();
    log::flush();
    std::cout << OrderedJson{{"loggedIn", false}}.dump() << std::endl;
    return 0;
}

int runStatus() {
    auto process = startAppProcess();
    App& app = *process->app;
    // loggedIn reports LoadAuth's result. The user and the session are looked up separately and
    // printed as null when absent.
    bool loggedIn = app.state().LoadAuth();
    OrderedJson out;
    out["loggedIn"] = loggedIn;
    auto user = app.state().GetUser();
    out["user"] = user ? encodeRecord(*user) : OrderedJson(nullptr);
    auto session = app.LoadSession();
    out["session"] = session ? sessionWithoutToken(*session) : OrderedJson(nullptr);
    log::flush();
    std::cout << out.dump() << std::endl;
    return 0;
}

}  // namespace tarnwick::cli
