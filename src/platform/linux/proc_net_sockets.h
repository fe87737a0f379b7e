#pragma once
// Reading the kernel's socket tables (/proc/net/tcp, tcp6, udp, udp6): one line per socket with its local
// address, state and inode. A process's sockets are the entries whose inodes its descriptors point at.

#include "platform/process_source.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::procfs {

struct SocketTableEntry {
    ProcessSocket socket;
    std::uint64_t inode = 0;
};

// Parses one table's text; `ipv6` tells the address width. Lines that do not parse are skipped.
std::vector<SocketTableEntry> parseSocketTable(std::string_view text, int type, bool ipv6);

// The state text of a TCP state number of the tables ("LISTEN" for 0x0A).
std::string_view tcpStateName(int state);

}  // namespace tarnwick::procfs
