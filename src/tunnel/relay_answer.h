#pragma once
// The relay's side of the text phase as the client reads it: the answer to the token line ("OK\n", or
// "OK_FALLBACK\n" from older relays; anything else is why it refused), and later the acknowledgements of the
// public ports. Frames may follow the answer in the same read, so the answer is measured, not assumed.

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// How many bytes at the start of `pending` are the answer: up to and with its line feed, or kMaxAuthAnswer bytes
// without one, or all of them once the relay has closed (an answer without a line feed); 0 while more must come.
std::size_t authAnswerLength(std::string_view pending, bool relayClosed);

// Nothing for an accepted answer (blanks around it aside); else "authentication failed: " and the answer without
// its line end.
Status checkAuthAnswer(std::string_view answer);

// What an acknowledgement is matched by, "tcp:25565": relays may write the protocol in capitals.
std::string ackKey(std::string_view protocol, std::uint32_t port);

}  // namespace tarnwick
