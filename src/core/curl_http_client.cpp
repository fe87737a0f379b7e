/*
 * Sends HttpRequests through libcurl easy handles, using functions loaded at run time, with TLS
 * peer and host verification switched on. Each send takes a handle from a pool of at most eight,
 * resets it and sets every option again. It then passes one Transfer as user data to the header,
 * body and progress callbacks. Those callbacks collect headers, either buffer the body or hand it
 * in chunks to request.onBodyChunk, and check the stop token. A failure to load libcurl or to read
 * the extra CA file is kept at construction and returned by every send. Extra certificates are
 * added to each new TLS context.
 */
#include "core/curl_http_client.h"

#include "core/curl_library.h"
#include "core/file_io.h"
#include "core/text.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace tarnwick {

// Case-insensitive; the first matching header wins. The result is an empty string when the header
// is absent, the same as for an empty value.
std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (text::equalsIgnoreCase(key, name)) return value;
    }
    return {};
}

namespace {

struct CurlDeleter {
    // The cleanup function comes from the loaded library; a default-constructed deleter holds a
    // null pointer and must not be called.
    decltype(&::curl_easy_cleanup) cleanup = nullptr;
    void operator()(CURL* handle) const { cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;

// One per send, living on send's stack for the whole perform call, so the callbacks may keep
// pointers to it.
struct Transfer {
    const HttpRequest* request = nullptr;
    HttpResponse response;
    bool truncated = false;
    // Streaming only.
    const CurlLibrary* api = nullptr;
    CURL* curl = nullptr;
    bool headDelivered = false;
    // Body bytes already passed to onBodyChunk, never more than maxResponseBytes when a limit is
    // set.
    std::size_t streamedBytes = 0;
    // Set just before a callback returns 0, so send can report the callback's error instead of
    // curl's.
    std::optional<Error> callbackError;
};

// The final response's status and headers, once: curl passes no body of a redirect it follows, so the response
// whose body arrives, or the one the transfer ended with, is the final one.
Status deliverHead(Transfer& transfer) {
    // The flag makes onResponseHead run at most once per transfer, whether it is first reached
    // from the body callback or from the end of send.
    if (transfer.headDelivered) return {};
    transfer.headDelivered = true;
    long status = 0;
    transfer.api->easyGetinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    if (!transfer.request->onResponseHead) return {};
    return transfer.request->onResponseHead(transfer.response);
}

// Streaming write callback: the first chunk of body triggers delivery of the head, then the bytes
// go to onBodyChunk.
size_t onStreamedBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (auto delivered = deliverHead(*transfer); !delivered) {
        transfer->callbackError = delivered.error();
        return 0;  // any count but `bytes` ends the transfer
    }
    std::string_view chunk(data, bytes);
    std::size_t limit = transfer->request->maxResponseBytes;
    // A limit of 0 means unlimited. Example: with a limit of 100, 90 bytes already streamed and a
    // 30-byte chunk, the chunk is cut to 10 bytes. Every later chunk is cut to 0. std::min keeps
    // the subtraction from wrapping.
    if (limit != 0) chunk = chunk.substr(0, limit - std::min(limit, transfer->streamedBytes));
    transfer->streamedBytes += chunk.size();
    // Bytes beyond the limit are acknowledged as taken but dropped, so curl finishes the transfer
    // instead of failing with a write error.
    if (chunk.empty()) return bytes;
    if (auto taken = transfer->request->onBodyChunk(chunk); !taken) {
        transfer->callbackError = taken.error();
        return 0;
    }
    return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    std::size_t limit = transfer->request->maxResponseBytes;
    // Example: with a limit of 100, a 90-byte body and 30 new bytes, only 10 are appended and
    // truncated is set. The full count is still returned, so the transfer goes on.
    if (limit != 0 && transfer->response.body.size() + bytes > limit) {
        transfer->response.body.append(data, limit - transfer->response.body.size());
        transfer->truncated = true;
        return bytes;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each status line starts a fresh header list. Other lines are split at the first colon with
    // both parts trimmed, and lines with no colon, such as the blank line ending the head, are
    // skipped.
    if (text::startsWith(line, "HTTP/")) {
        transfer->response.headers.clear();  // a new response (after a redirect or 100-continue)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(text::trim(line.substr(0, colon)), text::trim(line.substr(colon + 1)));
    }
    return size * count;
}

// Returning 1 makes curl abort with CURLE_ABORTED_BY_CALLBACK, which send reports as "request
// cancelled".
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->request->stop.stop_requested() ? 1 : 0;
}

class CurlHttpClient final : public HttpClient {
public:
    // Failures are stored rather than thrown: loadError_ for libcurl itself and caError_ for the
    // CA file.
    explicit CurlHttpClient(const HttpClientOptions& options) : options_(options) {
        if (auto loaded = CurlLibrary::load(); loaded) {
            curl_ = *loaded;
            curl_->globalInit(CURL_GLOBAL_DEFAULT);
        } else {
            loadError_ = loaded.errorText();
        }
        if (!options_.extraCaFile.empty()) loadExtraCertificates();
    }

    ~CurlHttpClient() override {
        // Pooled handles are cleaned up before curl's global cleanup, while the library is still
        // initialised.
        pool_.clear();
        if (curl_) curl_->globalCleanup();
    }

    Result<HttpResponse> send(const HttpRequest& request) override {
        if (!curl_) return errorf("{} {}: {}", request.method, request.url, loadError_);
        if (!caError_.empty()) return makeError(caError_);
        const CurlLibrary& api = *curl_;
        CurlHandle handle = takeHandle();
        if (!handle) return makeError("curl: cannot create a handle");
        CURL* curl = handle.get();

        Transfer transfer;
        transfer.request = &request;
        transfer.api = &api;
        transfer.curl = curl;
        // Streaming is chosen by whether the request has a chunk callback.
        const bool streaming = static_cast<bool>(request.onBodyChunk);
        // Curl writes a readable error detail here during perform; it must outlive perform and is
        // read after it.
        char errorBuffer[CURL_ERROR_SIZE] = {};

        api.easySetopt(curl, CURLOPT_URL, request.url.c_str());
        api.easySetopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        // Keeps curl from using signals, which matters when several threads send at once.
        api.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
        api.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        api.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        api.easySetopt(curl, CURLOPT_WRITEFUNCTION, streaming ? onStreamedBody : onBody);
        api.easySetopt(curl, CURLOPT_WRITEDATA, &transfer);
        api.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        api.easySetopt(curl, CURLOPT_HEADERDATA, &transfer);
        api.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        api.easySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
        // Without this, curl never calls the progress callback and a stop request would go
        // unnoticed.
        api.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
        // An empty string lets curl advertise every encoding it supports and decode the body
        // before the write callback sees it.
        api.easySetopt(curl, CURLOPT_ACCEPT_ENCODING, "");
        // The context callback is set only when certificates were loaded; `this` must outlive the
        // transfer.
        if (!extraCertificates_.empty()) {
            api.easySetopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraCertificates);
            api.easySetopt(curl, CURLOPT_SSL_CTX_DATA, this);
        }
        if (request.followRedirects) {
            api.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            api.easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
            // Never from https down to plain http.
            bool secure = text::startsWith(text::toLower(request.url), "https:");
            api.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        }
        // A larger buffer than curl's 16 KiB: fewer, larger pieces for a download written to disk.
        if (streaming) api.easySetopt(curl, CURLOPT_BUFFERSIZE, 128L * 1024);

        // The same limit bounds both the whole transfer and the connect phase.
        long timeoutMs = effectiveTimeout(request).count();
        api.easySetopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
        api.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);

        // For methods other than GET and HEAD, request.body is sent. Curl keeps only a pointer to
        // it, so the request must stay alive until perform returns.
        if (request.method == "GET") {
            api.easySetopt(curl, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            api.easySetopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            api.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            api.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
            api.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }

        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers) {
            headers = api.slistAppend(headers, (name + ": " + value).c_str());
        }
        // An empty "Expect:" stops curl from adding "Expect: 100-continue" and waiting for the
        // server's reply before sending the body.
        if (request.method != "GET" && request.method != "HEAD") headers = api.slistAppend(headers, "Expect:");
        api.easySetopt(curl, CURLOPT_HTTPHEADER, headers);

        CURLcode code = api.easyPerform(curl);
        // The list is freed right after perform, and the option is cleared so a pooled handle does
        // not point at freed memory.
        api.slistFreeAll(headers);
        api.easySetopt(curl, CURLOPT_HTTPHEADER, nullptr);

        // A callback's own error, not curl's "write error" it caused.
        if (transfer.callbackError) return std::move(*transfer.callbackError);
        if (code != CURLE_OK) {
            // Curl's own detail is preferred; the generic text for the code is used when the
            // buffer stayed empty.
            std::string detail = errorBuffer[0] ? errorBuffer : api.easyStrerror(code);
            if (code == CURLE_ABORTED_BY_CALLBACK) detail = "request cancelled";
            return errorf("{} {}: {}", request.method, request.url, detail);
        }
        long status = 0;
        api.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Read again after perform, so a buffered response carries the final status after any
        // redirects.
        transfer.response.status = static_cast<int>(status);
        // An empty body: the head has not been given yet.
        if (streaming) {
            if (auto delivered = deliverHead(transfer); !delivered) return delivered.error();
        }
        // Only a successful transfer returns its handle to the pool; on every earlier return the
        // handle is destroyed by its deleter.
        returnHandle(std::move(handle));
        return std::move(transfer.response);
    }

    void closeIdleConnections() override {
        std::lock_guard lock(poolMu_);
        pool_.clear();
    }

private:
    // Zero means no limit on that side. For example, 30000 ms for the client and 0 for the request
    // gives 30000, and 30000 with 10000 gives 10000. When both are zero, 0 goes to curl.
    std::chrono::milliseconds effectiveTimeout(const HttpRequest& request) const {
        auto clientTimeout = options_.timeout;
        auto requestTimeout = request.timeout;
        if (clientTimeout.count() == 0) return requestTimeout;
        if (requestTimeout.count() == 0) return clientTimeout;
        return std::min(clientTimeout, requestTimeout);
    }

    // The lock covers only the pool. A reused handle is reset to clear the last request's options,
    // and a new one is created outside the lock.
    CurlHandle takeHandle() {
        {
            std::lock_guard lock(poolMu_);
            if (!pool_.empty()) {
                CurlHandle handle = std::move(pool_.back());
                pool_.pop_back();
                curl_->easyReset(handle.get());
                return handle;
            }
        }
        // easyInit can return null, and send checks for it.
        return CurlHandle(curl_->easyInit(), CurlDeleter{curl_->easyCleanup});
    }

    void returnHandle(CurlHandle handle) {
        std::lock_guard lock(poolMu_);
        // At most eight idle handles are kept; any extra is destroyed here.
        if (pool_.size() < 8) pool_.push_back(std::move(handle));
    }

    void loadExtraCertificates() {
        auto content = fileio::readFileIfExists(options_.extraCaFile, fileio::kLargeFileLimit);
        // An empty optional means the file does not exist, which gets its own message.
        if (!content || !content.value()) {
            caError_ = "read CA file " + options_.extraCaFile + ": " + (content ? "no such file" : content.errorText());
            return;
        }
        BIO* bio = BIO_new_mem_buf(content.value()->data(), static_cast<int>(content.value()->size()));
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) extraCertificates_.emplace_back(cert);
        BIO_free(bio);
        // A file that yields no certificate is an error, so every later send fails with this
        // message.
        if (extraCertificates_.empty()) caError_ = "read CA file " + options_.extraCaFile + ": no certificate found";
    }

    // Runs on every new TLS context: the system store is already loaded, the extra certificates join it.
    static CURLcode addExtraCertificates(CURL*, void* sslContext, void* user) {
        // user is the client registered through CURLOPT_SSL_CTX_DATA; the certificates are added
        // to the store of each new context.
        auto* self = static_cast<CurlHttpClient*>(user);
        X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
        for (const auto& cert : self->extraCertificates_) X509_STORE_add_cert(store, cert.get());
        return CURLE_OK;
    }

    HttpClientOptions options_;
    // Empty when libcurl could not be loaded; send checks this first.
    std::optional<CurlLibrary> curl_;
    std::string loadError_;
    std::vector<X509Ptr> extraCertificates_;
    std::string caError_;
    // Guards pool_ only.
    std::mutex poolMu_;
    std::vector<CurlHandle> pool_;
};

}  // namespace

std::shared_ptr<HttpClient> makeCurlHttpClient(const HttpClientOptions& options) {
    return std::make_shared<CurlHttpClient>(options);
}

HttpClientFactory curlHttpClientFactory(std::string extraCaFile) {
    // A client's own extraCaFile wins; the factory's file is used only when the options leave it
    // empty.
    return [extraCaFile = std::move(extraCaFile)](const HttpClientOptions& options) {
        HttpClientOptions withCa = options;
        if (withCa.extraCaFile.empty()) withCa.extraCaFile = extraCaFile;
        return makeCurlHttpClient(withCa);
    };
}

}  // namespace tarnwick
