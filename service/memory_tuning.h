#pragma once
// How tarnwickd asks the C library's allocator to behave under visitor churn.

namespace tarnwickd {

// Serves every allocation of 256 KiB or more (visitor queues, bulk buffers) from its own mapping, returned to the
// system when freed. glibc otherwise raises this threshold to the largest block freed so far: after the first
// 4 MiB visitor queue is freed, such queues come from the heap and, freed between live small blocks, are never
// returned (a churn of visitors left the relay 10 to 22 MB above its start for as long as the tunnels stayed).
void keepLargeBlocksReturnable();

}  // namespace tarnwickd
