/*
 * Prepares a benchmark driver's process: it raises the soft descriptor limit, and WorkFolder
 * creates a uniquely named temporary folder that is removed on destruction or, when kept, reported
 * on stderr.
 */
#include "work_folder.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace tarnwick::bench {

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // Sets the soft limit to 65536, or to the hard limit when that is lower; a soft limit above
    // 65536 is brought down to it.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

WorkFolder::WorkFolder(std::string program, bool keep) : program_(std::move(program)), keep_(keep) {
    const char* base = std::getenv("TMPDIR");
    std::string folderName = program_;
    // For example, program "a_b" gives the pattern "a-b-XXXXXX".
    std::replace(folderName.begin(), folderName.end(), '_', '-');
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + folderName + "-XXXXXX";
    // If mkdtemp fails, path_ stays empty, and the destructor then deletes nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    // Errors from removing the folder are ignored, so the destructor never throws.
    if (keep_) std::cerr << program_ << ": logs kept in " << path_.string() << std::endl;
    else if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarnwick::bench
