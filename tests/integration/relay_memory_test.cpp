// The relay's memory while a game pushes far more than any limit at visitors of its public port that never read:
// each such visitor costs the relay at most its queue, so what the relay holds stays a small figure, whatever
// the game sends. The figures come from the relay's own accounting of bytes waiting for visitors and from the
// process's resident memory (VmRSS now, VmHWM at most) in /proc/PID/status.

#include "support/loopback_servers.h"
#include "support/proc_status.h"
#include "support/service_user.h"
#include "support/tarnwickd.h"
#include "support/user_tunnel.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

namespace tarnwick {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kPushed = 300u << 20;      // what the game sends towards visitors that never read, in all
constexpr std::size_t kQueueLimit = 4u << 20;    // the relay's default per visitor
constexpr std::size_t kVisitorsAtOnce = 4;       // never-reading visitors open at the same time
constexpr std::int64_t kMemoryBoundKb = 64 << 10;  // what the relay's process may grow by, at most

// A visitor that reads nothing, with a small receive window so that little of what is pushed at it waits in the
// kernel instead of the relay.
int neverReadingVisitor(const std::string& host, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int window = 16 << 10;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Under AddressSanitizer freed memory waits in a quarantine (256 MB by default) before it is used again, so the
// resident figure would measure the sanitizer rather than the relay; a small quarantine keeps it the relay's own.
// Without the sanitizer the variable is ignored.
std::map<std::string, std::string> smallSanitizerQuarantine() {
    const char* own = std::getenv("ASAN_OPTIONS");
    std::string options = own && *own ? std::string(own) + ":" : "";
    return {{"ASAN_OPTIONS", options + "quarantine_size_mb=4:thread_local_quarantine_size_kb=256"}};
}

TEST(RelayMemory, StaysBoundedWhile300MBArePushedAtVisitorsThatNeverRead) {
    testing::TarnwickdOptions options{1, false, "eu", "DE", {"127.0.0.2:0:0"}, 100};
    options.environment = smallSanitizerQuarantine();
    testing::Tarnwickd service(options);
    testing::ServiceUser user(service, "host@example.test");
    testing::LoopbackServer game(testing::LoopbackServer::Kind::TcpSource);
    testing::LoopbackServer echo(testing::LoopbackServer::Kind::TcpEcho);
    testing::UserTunnel tunnel(service, user, {{"tcp", game.port()}, {"tcp", echo.port()}});
    ASSERT_EQ(tunnel.failure(), "");
    std::int64_t rssBeforeKb = testing::procStatus(service.pid(), "VmRSS");
    ASSERT_GT(rssBeforeKb, 0);

    // Visitors connect and read nothing; the relay closes each once its queue is full, and another comes, until
    // the game has pushed the whole amount at them. They stay open (unread) until the end.
    std::vector<int> visitors;
    Json session;
    auto deadline = std::chrono::steady_clock::now() + 180s;
    while (std::chrono::steady_clock::now() < deadline) {
        session = service.relaySessions().at(0);
        if (session["bytesToVisitors"].get<std::size_t>() >= kPushed) break;
        std::size_t closed = session["visitorsClosedFull"].get<std::size_t>() + session["visitorsClosedStalled"].get<std::size_t>();
        while (visitors.size() < closed + kVisitorsAtOnce) {
            int fd = neverReadingVisitor(tunnel.relayHost(), tunnel.publicPort(0));
            ASSERT_GE(fd, 0);
            visitors.push_back(fd);
        }
        std::this_thread::sleep_for(20ms);
    }
    for (int fd : visitors) ::close(fd);
    ASSERT_GE(session["bytesToVisitors"].get<std::size_t>(), kPushed) << session.dump();

    std::int64_t peakKb = testing::procStatus(service.pid(), "VmHWM");
    std::size_t queuedPeak = session["visitorQueuedPeak"].get<std::size_t>();
    std::cout << "[ FIGURES  ] pushed " << (session["bytesToVisitors"].get<std::size_t>() >> 20) << " MB at "
              << session["visitorsClosedFull"] << " visitors that never read; relay queue peak " << (queuedPeak >> 10)
              << " KB; VmRSS before " << rssBeforeKb << " KB, VmHWM " << peakKb << " KB (+" << peakKb - rssBeforeKb
              << " KB)" << std::endl;
    ::testing::Test::RecordProperty("pushedBytes", std::to_string(session["bytesToVisitors"].get<std::size_t>()));
    ::testing::Test::RecordProperty("relayQueuePeakBytes", std::to_string(queuedPeak));
    ::testing::Test::RecordProperty("rssGrowthKb", std::to_string(peakKb - rssBeforeKb));

    EXPECT_LE(queuedPeak, kVisitorsAtOnce * kQueueLimit);
    EXPECT_GE(session["visitorsClosedFull"].get<int>() + session["visitorsClosedStalled"].get<int>(), 1);
    EXPECT_LE(peakKb - rssBeforeKb, kMemoryBoundKb);
    // Nothing waits for the visitors once they are gone, and the tunnel carries on.
    EXPECT_TRUE(testing::waitUntil([&] {
        return service.relaySessions().at(0)["visitorQueuedBytes"].get<std::size_t>() == 0;
    }));
    int fd = testing::connectTcp(tunnel.relayHost(), tunnel.publicPort(1));
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(testing::sendAll(fd, "still here") && testing::receiveExactly(fd, 10) == "still here");
    ::close(fd);
    EXPECT_FALSE(tunnel.waitForEnd(0ms).has_value());
}

}  // namespace
}  // namespace tarnwick
