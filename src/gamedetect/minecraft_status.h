#pragma once
// The Minecraft Java server-list ping: handshake, status request, the JSON status answer, then a ping that is
// not waited for. A server that answers with a non-empty JSON object is a Minecraft Java server.

#include "core/result.h"
#include "platform/tcp_stream.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr int kMinecraftStatusProtocolVersion = 767;

// Seven bits per byte, lowest group first, the high bit set while more bytes follow (at most 5).
void writeMinecraftStatusVarInt(std::string& out, std::int32_t value);
// Reads one VarInt; "VarInt is too large" when the fifth byte still continues.
Result<std::int32_t> readMinecraftStatusVarInt(TcpStream& stream, TcpStream::Clock::time_point deadline);

// A packet: its length as a VarInt, then its bytes.
std::string frameMinecraftPacket(std::string_view body);
std::string minecraftHandshakePacket(std::string_view host, int port);

// Talks the status exchange on an open connection.
Status exchangeMinecraftStatus(TcpStream& stream, std::string_view host, int port,
                               TcpStream::Clock::time_point deadline);

// Connects and talks the exchange within `timeout` (0 or less means 750 ms).
Status probeMinecraftJavaStatus(const std::string& host, int port, std::chrono::milliseconds timeout);

}  // namespace tarnwick
