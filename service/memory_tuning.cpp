#include "memory_tuning.h"

#include <malloc.h>

namespace tarnwickd {

void keepLargeBlocksReturnable() {
#ifdef M_MMAP_THRESHOLD
    // Setting the threshold also ends glibc's adjustment of it (and of the trim threshold).
    constexpr int kLargeBlockBytes = 256 * 1024;
    ::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
#endif
}

}  // namespace tarnwickd
