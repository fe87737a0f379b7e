#pragma once
// Browser sign-in for desktop clients. The provider's dialogue is stood in for by the counterpart itself:
//   GET  /api/v1/auth/google/desktop?redirect_uri=http://127.0.0.1:PORT[&login_hint=EMAIL]
//        redirects the browser to the loopback callback with a one-time code (or to it with error=... when the
//        e-mail is not acceptable);
//   POST /api/v1/auth/google/desktop/callback {"code", "redirectUri"} exchanges the code (once, within five minutes,
//        for the same redirect address) for the usual sign-in answer.
// Only loopback redirect addresses are accepted, so the page can never send a code elsewhere.

#include "api/api_context.h"
#include "http/router.h"

#include <string>

namespace tarnwickd {

// `defaultEmail` is the provider account used when the request names none; it is created on first use.
void registerBrowserLoginEndpoints(Router& router, ApiContext& ctx, std::string defaultEmail);

}  // namespace tarnwickd
