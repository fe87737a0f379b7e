#pragma once
// The HTML of tarnwickd's browser sign-in: the form for e-mail and password, shown again with a message after a
// failure. Every value is HTML-escaped; the page loads nothing and may not be framed.

#include "api/sign_in_form_guard.h"
#include "http/message.h"

#include <string>

namespace tarnwickd {

struct SignInPageProblem {
    std::string code;     // the service's error code, also in the page for scripts and tests
    std::string message;  // shown to the user
};

// The form page with `status`; `email` fills the e-mail field.
Response signInPage(int status, const SignInFormFields& form, const std::string& email,
                    const std::optional<SignInPageProblem>& problem);
std::string escapeHtml(std::string_view text);

}  // namespace tarnwickd
