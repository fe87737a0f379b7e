#pragma once
// How much heap a local Minecraft server may be given on this machine.

#include "gameservers/minecraft/minecraft_server_records.h"
#include "platform/machine_resources.h"

namespace tarnwick {

// The least heap a server is started with.
inline constexpr int kMinimumServerMemoryMB = 1024;

// From the machine's memory: the most a server may take (three quarters of the memory rounded to whole GiB, at least
// 1 GiB), the choices offered up to it, and a recommendation (a quarter of the memory, at most 8 GiB).
MinecraftMemoryInfo minecraftMemoryInfo(const MemoryTotals& memory);

}  // namespace tarnwick
