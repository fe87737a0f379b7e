/*
 * Login completion, purchase and catalog calls always return the unavailable errors. Linking signs
 * in first, so credential errors surface ahead of that error. GetSteamPurchaseStatus makes a
 * signed GET for a single order and decodes the reply.
 */
#include "app/app.h"

#include "api/signed_in_calls.h"
#include "core/text.h"

namespace tarnwick {

Result<LoginResponse> App::CompleteSteamLogin(bool) { return makeError(kStoreAuthUnavailable); }

Result<LoginResponse> App::LinkSteamAccount(const std::string& email, const std::string& password) {
    auto login = auth_->Login(email, password);
    if (!login) return login.error();
    return makeError(kStoreAuthUnavailable);
}

Status App::StartSteamPurchase(const std::string&) { return makeError(kStorePaymentsUnavailable); }

Status App::GetSteamCatalog() { return makeError(kStorePaymentsUnavailable); }

Result<SteamOrder> App::GetSteamPurchaseStatus(const std::string& orderID) {
    auto token = calls_->accessToken();
    if (!token) return token.error();
    // The order ID is trimmed and checked as a path segment before it goes into the URL.
    auto segment = idPathSegment(text::trim(orderID));
    if (!segment) return segment.error();
    auto response = auth_->send(ApiCall{"GET", "/api/v1/steam/orders/" + *segment, std::nullopt, *token});
    if (!response) return errorf("Steam request failed: {}", response.errorText());
    // A status outside 2xx becomes an error that carries the API's message; 204 gives an empty
    // SteamOrder.
    if (response->status < 200 || response->status >= 300) {
        return errorf("Steam request failed with status {}: {}", response->status, apiErrorMessage(response->body));
    }
    if (response->status == 204) return SteamOrder{};
    auto json = parseJson(response->body);
    // Parse errors and decode errors are both wrapped under "decode Steam response".
    Result<SteamOrder> order = json ? decodeRecord<SteamOrder>(*json) : Result<SteamOrder>(json.error());
    if (!order) return wrapError("decode Steam response", order.error());
    return order;
}

}  // namespace tarnwick
