#pragma once
// A fakevendor started for one test on loopback (PaperMC, Adoptium and Modrinth over HTTPS, its own CA in a
// folder of its own). Ends with the object.

#include "core/http_client.h"
#include "core/json.h"
#include "support/process.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

struct FakeVendorOptions {
    int runtimePaddingMb = 0;              // lib/modules of this many MiB in every runtime archive
    std::vector<int> noJre;                // Java feature versions offered as a JDK only
    std::vector<std::string> corrupt;      // "paper", "runtime", "plugin": published digests that do not match
    std::string runtimeEntry;              // one more runtime archive entry, for example "../escape.txt"
    std::optional<Json> paperVersions;     // Paper version groups, newest first: {"1.21": ["1.21.4"]}
    bool captureLog = false;               // keep its standard error (one line per request) for log()
};

class FakeVendor {
public:
    explicit FakeVendor(FakeVendorOptions options = {});

    // "https://127.0.0.1:PORT", the base of every vendor's API.
    const std::string& url() const { return url_; }
    // The PEM file of its certificate authority.
    const std::string& caFile() const { return caFile_; }
    // A client that trusts it.
    std::shared_ptr<HttpClient> client() const;
    // The paths asked so far, in order, each with its query (decoded, names sorted) after a "?".
    std::vector<std::string> requestedPaths() const;
    int pid() const { return process_->pid(); }
    std::string log(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

private:
    TempDir dataDir_;
    std::unique_ptr<ChildProcess> process_;
    std::string url_;
    std::string caFile_;
};

// Writes the PEM files one after another into `bundle`: the client trusts one extra CA file (TARNWICK_CA_FILE),
// and a test with tarnwickd and a vendor needs both authorities in it.
void writeCaBundle(const std::filesystem::path& bundle, const std::vector<std::string>& pemFiles);

}  // namespace tarnwick::testing
