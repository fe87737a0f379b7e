/*
 * Registers a guarded control endpoint that rewrites the shared AnswerStyle flags, which every
 * endpoint reads when it builds later answers, and replies with both current values.
 */
#include "api/answer_style_control.h"

namespace tarnwickd {

void registerAnswerStyleControl(FaultInjector& faults, Router& router, AnswerStyle& style) {
    faults.addGuarded(router, "POST", "/_control/answer-style", [&style](Request& request) {
        auto body = request.jsonBody();
        if (!body || !body->is_object()) return Response::error(400, "INVALID_REQUEST", "a JSON object is required", request.requestId);
        for (auto [key, flag] : {std::pair{"integersAsStrings", &style.integersAsStrings},
                                 std::pair{"snakeCaseTokens", &style.snakeCaseTokens}}) {
            // Absent keys keep their flag. Flags are stored as each key is checked, so
            // {"integersAsStrings": true, "snakeCaseTokens": 1} sets the first flag before the 400
            // is returned.
            if (!body->contains(key)) continue;
            if (!(*body)[key].is_boolean()) return Response::error(400, "INVALID_REQUEST", std::string(key) + " must be a boolean", request.requestId);
            *flag = (*body)[key].get<bool>();
        }
        return Response::json(200, Json{{"integersAsStrings", style.integersAsStrings.load()},
                                        {"snakeCaseTokens", style.snakeCaseTokens.load()}});
    });
}

}  // namespace tarnwickd
