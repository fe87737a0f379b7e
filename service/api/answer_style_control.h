#pragma once
// POST /_control/answer-style {"integersAsStrings": bool, "snakeCaseTokens": bool} (control token required):
// how the API spells its integers and token keys from now on.

#include "api/api_context.h"
#include "http/faults.h"

namespace tarnwickd {

void registerAnswerStyleControl(FaultInjector& faults, Router& router, AnswerStyle& style);

}  // namespace tarnwickd
