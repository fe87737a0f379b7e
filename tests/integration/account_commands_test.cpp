// The headless account commands as a user on a host without a desktop runs them.

#include "support/process.h"
#include "support/tarnwickd.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

// Holds one run of the command. exitCode stays -1 when the process did not exit within its wait,
// and out holds only the first line the command wrote to stdout, so each command tested here must
// put its JSON answer on one line.
struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

class AccountCommands : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test gets its own service and its own
    // empty home directory.
    AccountCommands() : service(testing::TarnwickdOptions{1, true}) {}

    CommandResult run(const std::vector<std::string>& args, const std::string& input = "") {
        // Every place the command could keep its state points into the temporary home. The login
        // stored by one run is therefore seen by the next run in the same test, but never by
        // another test.
        std::map<std::string, std::string> env = {
            {"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_RUNTIME_DIR", (home / "run").string()},
            {"TARNWICK_CA_FILE", service.caFile()},
            {"API_BASE_URL", service.api()},
            {"REGION_DISCOVERY_URL", service.api() + "/api/v1/client-region"},
        };
        testing::ChildProcess process(TARNWICK_PATH, args, env, true, input);
        CommandResult result;
        // Each step has its own limit. A command that hangs costs about forty seconds and then
        // shows up as exitCode -1 with empty out, rather than blocking the test.
        result.out = process.readLine(20s).value_or("");
        result.exitCode = process.wait(20s).value_or(-1);
        result.err = process.drainStderr(200ms);
        return result;
    }

    testing::Tarnwickd service;
    testing::TempDir home;
};

TEST_F(AccountCommands, LoginStatusLogout) {
    std::string email = service.ready()["demoUser"]["email"].get<std::string>();
    std::string password = service.ready()["demoUser"]["password"].get<std::string>();

    // With --password-stdin the password comes from the input passed to run, so it never appears
    // in the arguments.
    auto wrong = run({"login", "--email", email, "--password-stdin"}, "wrong\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find("tarnwick login: login failed with status 401: "), std::string::npos) << wrong.err;

    auto login = run({"login", "--email", email, "--password-stdin"}, password + "\n");
    ASSERT_EQ(login.exitCode, 0) << login.err;
    auto loggedIn = parseJson(login.out);
    ASSERT_TRUE(loggedIn) << login.out;
    EXPECT_EQ((*loggedIn)["user"]["email"], email);
    EXPECT_EQ(login.err.find(password), std::string::npos);  // the password never reaches the log

    auto status = run({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    auto state = parseJson(status.out);
    ASSERT_TRUE(state) << status.out;
    EXPECT_EQ((*state)["loggedIn"], true);
    EXPECT_EQ((*state)["user"]["email"], email);
    EXPECT_TRUE((*state)["session"].is_null());
    EXPECT_EQ(status.out.find("accessToken"), std::string::npos);
    EXPECT_EQ(status.out.find("eyJ"), std::string::npos);  // no token value

    auto logout = run({"logout"});
    EXPECT_EQ(logout.exitCode, 0);
    // value() throws when the output is not JSON, which fails the test instead of reading a
    // missing field.
    EXPECT_EQ(parseJson(run({"status"}).out).value()["loggedIn"], false);
}

}  // namespace
}  // namespace tarnwick
