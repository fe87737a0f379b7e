#pragma once
// The routes of every vendor on one router, each request logged on standard error and kept for GET /_requests,
// so that a test can assert what its client asked, unknown paths included.

#include "http/router.h"

#include <mutex>
#include <string>
#include <vector>

namespace fakevendor {

class VendorRoutes {
public:
    explicit VendorRoutes(tarnwickd::Router& router);

    void get(std::string_view pattern, tarnwickd::Handler handler);
    // GET /_requests, and a logged 404 for every other path; added after the vendors' own routes.
    void finish();

private:
    tarnwickd::Response serve(const tarnwickd::Handler& handler, tarnwickd::Request& request);

    tarnwickd::Router& router_;
    std::mutex mu_;
    std::vector<std::string> requested_;
};

tarnwickd::Response fileAnswer(std::string bytes, std::string contentType);

}  // namespace fakevendor
