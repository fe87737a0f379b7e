#pragma once
// An HttpClient that answers from a table of URLs and records what was asked. A request with `onBodyChunk` gets
// its answer streamed, the way the real client gives it: the head first, then the body in pieces.

#include "core/http_client.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::testing {

class FakeHttpClient final : public HttpClient {
public:
    // `pieceSize`: the size of the pieces a streaming request is given (0: the whole body at once).
    void respond(const std::string& url, int status, std::string body = "{}", HttpHeaders headers = {},
                 std::size_t pieceSize = 0) {
        std::lock_guard lock(mu_);
        answers_[url] = Answer{HttpResponse{status, std::move(headers), std::move(body)}, pieceSize};
    }
    void fail(const std::string& url, std::string error) {
        std::lock_guard lock(mu_);
        errors_[url] = std::move(error);
    }

    Result<HttpResponse> send(const HttpRequest& request) override {
        Answer answer;
        {
            std::lock_guard lock(mu_);
            requests_.push_back(request);
            auto it = answers_.find(request.url);
            if (it == answers_.end()) {
                if (auto error = errors_.find(request.url); error != errors_.end()) return makeError(error->second);
                return makeError("connection refused: " + request.url);
            }
            answer = it->second;
        }
        if (!request.onBodyChunk) return answer.response;
        return stream(request, std::move(answer));
    }

    std::vector<std::string> requestedURLs() const {
        std::lock_guard lock(mu_);
        std::vector<std::string> urls;
        for (const auto& r : requests_) urls.push_back(r.url);
        return urls;
    }
    std::vector<HttpRequest> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    struct Answer {
        HttpResponse response;
        std::size_t pieceSize = 0;
    };

    // Outside the lock: the callbacks may call back into this client.
    static Result<HttpResponse> stream(const HttpRequest& request, Answer answer) {
        std::string body = std::move(answer.response.body);
        answer.response.body.clear();
        bool headGiven = false;
        auto giveHead = [&]() -> Status {
            if (headGiven || !request.onResponseHead) return {};
            headGiven = true;
            return request.onResponseHead(answer.response);
        };
        std::size_t pieceSize = answer.pieceSize == 0 ? std::max<std::size_t>(body.size(), 1) : answer.pieceSize;
        for (std::size_t offset = 0; offset < body.size(); offset += pieceSize) {
            if (request.stop.stop_requested()) {
                return makeError(request.method + " " + request.url + ": request cancelled");
            }
            if (auto given = giveHead(); !given) return given.error();
            if (auto taken = request.onBodyChunk(std::string_view(body).substr(offset, pieceSize)); !taken) {
                return taken.error();
            }
        }
        if (auto given = giveHead(); !given) return given.error();
        return answer.response;
    }

    mutable std::mutex mu_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::string> errors_;
    std::vector<HttpRequest> requests_;
};

}  // namespace tarnwick::testing
