/*
 * Streams an HTTP GET into a ".part" file next to the target, hashing each chunk as it is written
 * and reporting throttled progress; it then flushes the file, checks the digest and renames it
 * into place. downloadFile ties three locals to the request callbacks. PartFile owns the
 * descriptor and removes the file on any early return, the streaming digest sees exactly the
 * written bytes, and ProgressReporter turns byte counts into snapshots. Opening the part file is
 * idempotent, so the head callback, the body callback and the final step may each call it. getJSON
 * fetches small, size-capped JSON documents.
 */
#include "gameservers/shared/download.h"

#include "core/crypto/digest.h"
#include "core/file_io.h"
#include "core/json.h"
#include "core/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <system_error>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr std::size_t kMaxJsonResponseBytes = std::size_t{16} << 20;

Error fileError(const char* what, const fs::path& path) {
    return errorf("{} {}: {}", what, path.string(), std::strerror(errno));
}

// Content-Length must be a whole non-negative decimal after trimming; "12abc", "-5" or a missing
// header all give 0, which the progress code treats as unknown.
std::int64_t announcedLength(const HttpResponse& head) {
    std::string value = text::trim(head.header("Content-Length"));
    std::int64_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc() || end != value.data() + value.size() || length < 0) return 0;
    return length;
}

// The ".part" file beside the target: removed again unless the download was renamed into place.
class PartFile {
public:
    explicit PartFile(fs::path path) : path_(std::move(path)) {}
    // Closes first and then removes unless renamed, so every failure path in downloadFile,
    // including unwinding from an exception, discards the partial file.
    ~PartFile() {
        closeQuietly();
        if (!kept_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Created or truncated, never through a link left in its place.
    Status open() {
        // Already open: a second call does nothing.
        if (fd_ >= 0) return {};
        // O_TRUNC discards any part file left by an earlier attempt.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd_ < 0) return fileError("create", path_);
        return {};
    }

    Status write(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            // A write interrupted before writing anything is retried, and a short write continues
            // with the remainder.
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return fileError("write", path_);
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return {};
    }

    // Flushed to disk and closed: close's own error can be the first sign of a failed write.
    Status finish() {
        // The data reaches disk before the rename, so the target name never points at unflushed
        // bytes.
        if (::fsync(fd_) != 0) return fileError("sync", path_);
        // The descriptor is cleared before close's result is checked, so the destructor never
        // closes it a second time.
        int closed = ::close(std::exchange(fd_, -1));
        if (closed != 0) return fileError("close", path_);
        return {};
    }

    Status renameTo(const fs::path& target) {
        std::error_code ec;
        fs::rename(path_, target, ec);
        if (ec) return errorf("rename {}: {}", path_.string(), ec.message());
        // Only a successful rename keeps the file; after a failed one, the destructor removes it.
        kept_ = true;
        return {};
    }

private:
    void closeQuietly() {
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    }

    fs::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Reports after the first chunk, then at most every 200 ms, and when the announced length is reached.
class ProgressReporter {
public:
    explicit ProgressReporter(const DownloadProgressCallback& callback) : callback_(callback) {}

    void announce(std::int64_t length) { announced_ = length; }

    void add(std::size_t bytes) {
        downloaded_ += static_cast<std::int64_t>(bytes);
        if (!callback_) return;
        auto now = Clock::now();
        // Due on the first chunk, 200 ms after the last report, or once the announced length is
        // reached. For example, chunks at 0, 50 and 210 ms are reported at 0 and 210 ms.
        bool due = !lastReport_ || now - *lastReport_ >= kProgressInterval ||
                   (announced_ > 0 && downloaded_ >= announced_);
        if (!due) return;
        // Set only when a report is made, so the interval counts from the last report, not from
        // the last chunk.
        lastReport_ = now;
        callback_(downloadProgressSnapshot(downloaded_, announced_, now - start_));
    }

    void complete() {
        if (!callback_) return;
        DownloadProgress done = downloadProgressSnapshot(downloaded_, announced_, Clock::now() - start_);
        // Forces completion figures even when no length was announced.
        done.fraction = 1;
        done.secondsLeft = 0;
        callback_(done);
    }

private:
    // A reference to the request's callback, so the reporter must not outlive the request.
    const DownloadProgressCallback& callback_;
    Clock::time_point start_ = Clock::now();
    std::optional<Clock::time_point> lastReport_;
    std::int64_t downloaded_ = 0;
    std::int64_t announced_ = 0;
};

Status statusError(int status) { return errorf("download failed with status {}", status); }

}  // namespace

DownloadProgress downloadProgressSnapshot(std::int64_t downloaded, std::int64_t announced,
                                          std::chrono::nanoseconds elapsed) {
    DownloadProgress progress;
    progress.downloadedBytes = downloaded;
    // A negative announced length is treated as unknown.
    progress.totalBytes = std::max<std::int64_t>(announced, 0);
    double seconds = std::chrono::duration<double>(elapsed).count();
    // For example, 3,000,000 bytes in 2 s gives 1,500,000 B/s; with 10,000,000 announced,
    // 7,000,000 are left, and the ceiling division gives 5 s.
    if (seconds > 0) progress.bytesPerSecond = static_cast<std::int64_t>(static_cast<double>(downloaded) / seconds);
    std::int64_t left = progress.totalBytes - downloaded;
    if (progress.bytesPerSecond > 0 && left > 0) {
        progress.secondsLeft = (left + progress.bytesPerSecond - 1) / progress.bytesPerSecond;
    }
    if (progress.totalBytes > 0) {
        // Clamped to 1 when more arrives than was announced.
        progress.fraction = std::min(1.0, static_cast<double>(downloaded) / static_cast<double>(progress.totalBytes));
    }
    return progress;
}

Status downloadFile(HttpClient& http, const DownloadRequest& request) {
    if (request.target.has_parent_path()) {
        if (auto made = fileio::createDirectories(request.target.parent_path(), fs::perms(0755)); !made) return made;
    }
    fs::path partPath = request.target;
    partPath += ".part";
    PartFile part(partPath);
    // Any algorithm name other than "sha512" hashes with SHA-256.
    crypto::StreamingDigest digest(request.algorithm == "sha512" ? crypto::DigestAlgorithm::Sha512
                                                                  : crypto::DigestAlgorithm::Sha256);
    ProgressReporter progress(request.progress);

    HttpRequest get;
    get.method = "GET";
    get.url = request.url;
    get.headers = request.headers;
    get.followRedirects = request.followRedirects;
    get.stop = request.stop;
    get.onResponseHead = [&](const HttpResponse& head) -> Status {
        // Rejecting here stops the transfer before a part file is created for an error page.
        if (head.status != 200) return statusError(head.status);
        progress.announce(announcedLength(head));
        return part.open();
    };
    get.onBodyChunk = [&](std::string_view chunk) -> Status {
        // Checked per chunk as well as handed to the client, so a stop takes effect at the next
        // chunk.
        if (request.stop.stop_requested()) return makeError("download cancelled");
        // Covers a body that arrives without the head callback having opened the file.
        if (auto opened = part.open(); !opened) return opened;
        if (auto written = part.write(chunk); !written) return written;
        digest.update(chunk);
        progress.add(chunk.size());
        return {};
    };

    auto response = http.send(get);
    if (!response) return response.error();
    // The status check is repeated on the final response returned by send.
    if (response->status != 200) return statusError(response->status);
    if (auto opened = part.open(); !opened) return opened;  // an empty body
    if (auto finished = part.finish(); !finished) return finished;
    // Compared case-insensitively, so an upper-case catalogue digest matches. A mismatch returns
    // before the rename, so the target stays untouched and the destructor removes the part file.
    if (!request.expectedChecksum.empty() && !text::equalsIgnoreCase(digest.finishHex(), request.expectedChecksum)) {
        return makeError("checksum mismatch");
    }
    if (auto renamed = part.renameTo(request.target); !renamed) return renamed;
    // The final full report is sent only once the file is in place.
    progress.complete();
    return {};
}

Result<nlohmann::json> getJSON(HttpClient& http, const std::string& url, const HttpHeaders& headers,
                               std::stop_token stop) {
    HttpRequest get;
    get.method = "GET";
    get.url = url;
    get.headers = headers;
    // Appended to the caller's headers, so an Accept header the caller gave is sent as well.
    get.headers.emplace_back("Accept", "application/json");
    get.maxResponseBytes = kMaxJsonResponseBytes;
    get.stop = std::move(stop);
    auto response = http.send(get);
    if (!response) return response.error();
    if (response->status != 200) return errorf("request failed with status {}", response->status);
    // Depth-bounded: the catalogue is outside text.
    auto parsed = parseJson(response->body);
    if (!parsed) return wrapError("decode response", parsed.error());
    return std::move(*parsed);
}

}  // namespace tarnwick
