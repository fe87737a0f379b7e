#pragma once
// A request the client got wrong, found deep inside a handler (a field of the wrong type, text over its limit).
// The router answers it with its status and the service's error body, so what a client sends never ends in a 500.

#include <stdexcept>
#include <string>

namespace tarnwickd {

class ClientError : public std::runtime_error {
public:
    ClientError(int status, std::string code, const std::string& message)
        : std::runtime_error(message), status_(status), code_(std::move(code)) {}

    int status() const { return status_; }
    const std::string& code() const { return code_; }

private:
    int status_;
    std::string code_;
};

}  // namespace tarnwickd
