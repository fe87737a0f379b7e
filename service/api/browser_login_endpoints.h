#pragma once
// Browser sign-in for desktop clients. The provider's dialogue is stood in for by the counterpart itself:
//   GET  /api/v1/auth/google/desktop?redirect_uri=http://127.0.0.1:PORT[&state=S][&login_hint=EMAIL]
//        the sign-in page: a form for the e-mail and password of an account (login_hint fills the e-mail);
//   POST /api/v1/auth/google/desktop (the form) signs in and redirects the browser to the loopback address with
//        ?code=...[&state=S], the state given at the start passed back unchanged;
//   POST /api/v1/auth/google/desktop/callback {"code", "redirectUri"[, "state"]} exchanges the code (once, within
//        five minutes, for the same redirect address and state) for the usual sign-in answer.
// Only loopback redirect addresses are accepted, so the page can never send a code elsewhere. The automatic
// stand-in (for tests and the demo run) skips the form: the start page redirects at once with a code for the hinted
// account, or the default one, creating it when needed. It signs anyone in without a password and exists only when
// asked for.

#include "api/api_context.h"
#include "http/router.h"

#include <string>

namespace tarnwickd {

struct BrowserSignInOptions {
    bool automatic = false;  // --auto-browser-sign-in
    std::string defaultEmail;  // the automatic stand-in's account when the request hints none
};

void registerBrowserLoginEndpoints(Router& router, ApiContext& ctx, BrowserSignInOptions options);

}  // namespace tarnwickd
