/*
 * Accepts only absolute http or https addresses that have a host and contain no control
 * characters; everything else gets an error naming the quoted text.
 */
#include "platform/open_url.h"

#include "core/text.h"

#include <boost/url/parse.hpp>

#include <algorithm>

namespace tarnwick {

Status validateWebURL(std::string_view url) {
    // Control bytes below 0x20 and DEL, such as a newline, are refused whatever the parser says.
    bool control = std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (control || !parsed) return errorf("not a web address: {}", text::quote(url));
    std::string scheme = text::toLower(parsed->scheme());
    if (scheme != "http" && scheme != "https") return errorf("only http and https addresses can be opened: {}", text::quote(url));
    if (parsed->encoded_host().empty()) return errorf("web address without a host: {}", text::quote(url));
    return {};
}

}  // namespace tarnwick
