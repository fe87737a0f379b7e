#pragma once
// The fault-injection surface: per path (and optionally per listening address) a forced status, a delay, or a
// malformed body. It exists only when tarnwickd runs with --faults, and its control endpoints then require the
// control token printed in the ready line.

#include "http/message.h"
#include "http/router.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwickd {

struct FaultRule {
    std::string path;               // exact path, or a prefix ending in "*"
    std::optional<int> listener;    // only requests taken by this listening address
    std::optional<std::string> method;
    int status = 0;                 // answer with this status and the error body (0: the real answer)
    std::chrono::milliseconds delay{0};
    bool malformedBody = false;     // answer 200 with a body that is not JSON
    int times = 0;                  // apply this many times, 0 for always
};

struct RecordedRequest {
    std::string method;
    std::string path;
    int listener = 0;
};

class FaultInjector {
public:
    explicit FaultInjector(std::string controlToken) : controlToken_(std::move(controlToken)) {}

    // The rule that applies to this request, consuming one of its times.
    std::optional<FaultRule> match(const Request& request);
    void record(const Request& request);

    // POST /_control/faults, DELETE /_control/faults, GET /_control/requests, DELETE /_control/requests.
    void registerControlEndpoints(Router& router);
    // Adds a control endpoint that answers 401 without the control token.
    void addGuarded(Router& router, std::string method, std::string_view path, Handler handler);

private:
    bool authorised(const Request& request) const;

    std::string controlToken_;
    std::mutex mu_;
    std::vector<FaultRule> rules_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace tarnwickd
