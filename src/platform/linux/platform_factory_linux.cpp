/*
 * Picks the Linux implementations: processes are read from procfs, and the single-instance guard
 * works in runtimeDir.
 */
#include "platform/platform_factory.h"

#include "platform/linux/procfs_process_source.h"
#include "platform/linux/single_instance.h"

namespace tarnwick {

std::shared_ptr<ProcessSource> makeSystemProcessSource() { return std::make_shared<ProcfsProcessSource>(); }

std::unique_ptr<InstanceGuard> makeInstanceGuard(const std::filesystem::path& runtimeDir) {
    return std::make_unique<SingleInstance>(SingleInstanceOptions{runtimeDir});
}

}  // namespace tarnwick
