/*
 * Builds the browser sign-in page as one HTML string and wraps it in a Response whose headers keep
 * it from being cached, framed or sniffed. Every value taken from the form fields, the e-mail or
 * the problem passes through escapeHtml before it is placed in markup. The form posts back to the
 * desktop Google sign-in endpoint and carries the guard fields as hidden inputs.
 */
#include "api/sign_in_page.h"

#include "api/field_limits.h"

namespace tarnwickd {

// Replaces the five characters that can end an attribute value or open a tag; every other byte,
// non-ASCII included, is copied unchanged.
std::string escapeHtml(std::string_view text) {
    std::string out;
    // The reservation is only a lower bound, because escaping grows the text: "a<b" (3 bytes)
    // becomes "a&lt;b" (6 bytes).
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

Response signInPage(int status, const SignInFormFields& form, const std::string& email,
                    const std::optional<SignInPageProblem>& problem) {
    // Each hidden value is escaped, so a state or redirect URI holding a quote stays inside its
    // attribute.
    auto hidden = [](const char* name, const std::string& value) {
        return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + escapeHtml(value) + "\">\n";
    };
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Sign in to Tarnwick</title>\n"
        "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#1a1a2e;color:#eee;font-family:Arial,sans-serif}main{width:20rem}"
        "label{display:block;margin:.8rem 0}input{display:block;width:100%;box-sizing:border-box;padding:.5rem;"
        "margin-top:.3rem}button{width:100%;padding:.6rem;margin-top:.6rem;background:#00d4aa;border:0;"
        "font-weight:bold}.problem{color:#ff6b6b}.note{color:#aaa;font-size:.85rem}</style>\n"
        "</head>\n<body>\n<main>\n<h1>Sign in to Tarnwick</h1>\n";
    if (problem) {
        // The code goes into data-code and the message into the paragraph text, both escaped; with
        // no problem the heading is followed directly by the form.
        html += "<p class=\"problem\" role=\"alert\" data-code=\"" + escapeHtml(problem->code) + "\">" +
                escapeHtml(problem->message) + "</p>\n";
    }
    html += "<form method=\"post\" action=\"/api/v1/auth/google/desktop\">\n";
    html += hidden("redirect_uri", form.redirectURI);
    html += hidden("state", form.state);
    // The expiry is carried back as its decimal text.
    html += hidden("expires", std::to_string(form.expiresAt));
    html += hidden("csrf_token", form.token);
    // After a failure the e-mail field is refilled with the escaped address, while the password
    // field is never refilled; both maxlength values come from the shared field-limit constants.
    html += "<label>E-mail<input type=\"email\" name=\"email\" autocomplete=\"username\" required maxlength=\"" +
            std::to_string(kMaxEmailBytes) + "\" value=\"" + escapeHtml(email) + "\"></label>\n";
    html += "<label>Password<input type=\"password\" name=\"password\" autocomplete=\"current-password\" required "
            "maxlength=\"" + std::to_string(kMaxPasswordBytes) + "\"></label>\n";
    html += "<button type=\"submit\">Sign in</button>\n</form>\n"
            "<p class=\"note\">Signing in returns you to the Tarnwick app on this computer.</p>\n"
            "</main>\n</body>\n</html>\n";

    Response response;
    // The status is the caller's choice, so a refused sign-in can show this same form under an
    // error status.
    response.status = status;
    response.contentType = "text/html; charset=utf-8";
    response.body = std::move(html);
    response.headers = {
        {"Cache-Control", "no-store"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Content-Type-Options", "nosniff"},
        // The form posts here and then goes on to the app's loopback address.
        {"Content-Security-Policy",
         "default-src 'none'; style-src 'unsafe-inline'; form-action 'self' http://127.0.0.1:* http://localhost:*; "
         "frame-ancestors 'none'; base-uri 'none'"},
    };
    return response;
}

}  // namespace tarnwickd
