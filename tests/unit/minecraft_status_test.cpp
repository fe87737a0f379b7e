/*
 * Tests the Minecraft Java status probe and the HTTP probe against a real loopback server.
 * ScriptedServer binds a listening socket, and its thread accepts one client, records what the
 * client sends, replies with a fixed answer and keeps reading until the client closes. received()
 * copies those bytes under a mutex that the serve thread also takes. The helpers build status
 * answers with the same VarInt and framing functions the probe uses. The tests check the exact
 * bytes the probe sends and how it reacts to well-formed, malformed, short and silent answers.
 */
#include "gamedetect/http_probe.h"
#include "gamedetect/minecraft_status.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// Accepts one connection on a free loopback port, reads what the client sends for a moment, answers with fixed
// bytes and keeps the connection open until the client closes it.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero from value-initialisation, so bind lets the kernel pick a free port
        // and getsockname then reads which one it chose.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 4);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts last, once fd_ and port_ are set, because serve() reads fd_.
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket makes a still-blocked accept return, so join does not
    // hang when no client ever connected.
    ~ScriptedServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    // Returns a copy under the lock because the serve thread may still be appending.
    std::string received() const {
        std::lock_guard lock(mu_);
        return received_;
    }

private:
    void serve() {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        pollfd pfd{client, POLLIN, 0};
        // The request arrives in one go; a short wait gathers it.
        while (::poll(&pfd, 1, 100) > 0) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            std::lock_guard lock(mu_);
            received_.append(buffer, static_cast<std::size_t>(n));
            // Stops after two bytes so the answer follows the first request; anything the client
            // sends later, such as the ping, is caught by the second loop.
            if (received_.size() >= 2) break;
        }
        (void)!::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        // Keeps recording until the client closes or stays quiet for two seconds, so bytes sent
        // after the answer are still captured.
        while (::poll(&pfd, 1, 2000) > 0) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            std::lock_guard lock(mu_);
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(client);
    }

    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::string received_;
};

std::string varInt(std::int32_t value) {
    std::string out;
    writeMinecraftStatusVarInt(out, value);
    return out;
}

std::string statusAnswer(const std::string& json) {
    // A status answer is packet id 0, then the JSON length as a VarInt, then the JSON, wrapped by
    // frameMinecraftPacket with its own length prefix.
    return frameMinecraftPacket(varInt(0) + varInt(static_cast<std::int32_t>(json.size())) + json);
}

}  // namespace

TEST(MinecraftStatus, VarIntsUseSevenBitsPerByte) {
    EXPECT_EQ(varInt(0), std::string(1, '\0'));
    // Seven value bits per byte, low group first, high bit set while more bytes follow: 300 is
    // binary 10 0101100, giving 0x2C|0x80 = 0xAC and then 0x02.
    EXPECT_EQ(varInt(300), "\xAC\x02");
    EXPECT_EQ(varInt(767), "\xFF\x05");
    // A negative value is written as its unsigned 32-bit form, which needs all five bytes.
    EXPECT_EQ(varInt(-1), "\xFF\xFF\xFF\xFF\x0F");
}

TEST(MinecraftStatus, HandshakeCarriesVersionHostPortAndNextState) {
    // Length 0x10 is 16 bytes: packet id 0, protocol 767 as FF 05, host length 9, the nine host
    // bytes, port 25565 as big-endian 63 DD, and next state 1.
    EXPECT_EQ(minecraftHandshakePacket("127.0.0.1", 25565),
              std::string("\x10\x00\xFF\x05\x09", 5) + "127.0.0.1" + std::string("\x63\xDD\x01", 3));
}

TEST(MinecraftStatus, AcceptsAServerThatAnswersWithItsStatus) {
    ScriptedServer server(statusAnswer(R"({"version":{"name":"1.21","protocol":767},"description":"hi"})"));
    auto status = probeMinecraftJavaStatus(" [127.0.0.1] ", server.port(), 2s);
    EXPECT_TRUE(status) << (status ? "" : status.errorText());
    // Handshake and status request were sent, and a ping followed the answer.
    std::string expected = minecraftHandshakePacket("127.0.0.1", server.port()) + std::string("\x01\x00", 2);
    // The ping is length 9, id 1 and an eight-byte payload, ten bytes after the request; the loop
    // waits up to a second for them because the server thread may still be reading.
    for (int i = 0; i < 100 && server.received().size() < expected.size() + 10; ++i) std::this_thread::sleep_for(10ms);
    std::string received = server.received();
    EXPECT_EQ(received.substr(0, expected.size()), expected);
    EXPECT_EQ(received.substr(expected.size(), 2), std::string("\x09\x01", 2));
}

TEST(MinecraftStatus, RejectsAnswersThatAreNoStatus) {
    struct Case {
        std::string answer;
        std::string error;
    } cases[] = {
        {statusAnswer("{}"), "empty Minecraft status"},
        {statusAnswer("[1,2]"), "invalid Minecraft status JSON: expected an object, got array"},
        {varInt(1) + varInt(0), "invalid Minecraft response length: 1"},
        {varInt(5) + varInt(1) + "abcd", "unexpected Minecraft packet id: 1"},
        {varInt(5) + varInt(0) + varInt(40) + "abc", "invalid Minecraft JSON length"},
        {"\xFF\xFF\xFF\xFF\xFF\x01", "VarInt is too large"},
        {varInt(20) + varInt(0) + varInt(10) + "{\"a\":", "i/o timeout"},  // the rest never comes
    };
    // Each case gets its own server and a 500 ms deadline, and only the start of the error text is
    // compared. The last case declares 20 bytes but sends fewer while the server keeps the socket
    // open, so the probe ends at its deadline.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ScriptedServer server(c.answer);
        auto status = probeMinecraftJavaStatus("127.0.0.1", server.port(), 500ms);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.errorText().substr(0, c.error.size()), c.error);
    }
}

TEST(MinecraftStatus, RefusesImpossiblePortsAndEndsAtItsDeadline) {
    // Port 0 and ports above 65535 are refused before any connection is made.
    EXPECT_EQ(probeMinecraftJavaStatus("127.0.0.1", 0, 1s).errorText(), "invalid port");
    EXPECT_EQ(probeMinecraftJavaStatus("127.0.0.1", 70000, 1s).errorText(), "invalid port");
    // An empty answer means the server never replies, so the probe has to give up at its 200 ms
    // deadline.
    ScriptedServer silent("");
    auto status = probeMinecraftJavaStatus("127.0.0.1", silent.port(), 200ms);
    ASSERT_FALSE(status);
}

TEST(HttpProbe, RecognisesWebServersByTheirStatusLine) {
    ScriptedServer web("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    // The server stores the request before it answers, so the request is already in received()
    // once isHttpServer returns.
    EXPECT_TRUE(isHttpServer("127.0.0.1", web.port(), 1s));
    EXPECT_NE(
        web.received().find("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: PortProbe\r\nConnection: close\r\n\r\n"),
        std::string::npos);
    ScriptedServer game(statusAnswer(R"({"description":"x"})"));
    // A Minecraft status frame and a bare "HTTP" without a full status line are both rejected as
    // web servers.
    EXPECT_FALSE(isHttpServer("127.0.0.1", game.port(), 300ms));
    ScriptedServer shortAnswer("HTTP");
    EXPECT_FALSE(isHttpServer("127.0.0.1", shortAnswer.port(), 300ms));
}
