#pragma once
// The longest text each kind of request field may hold. What a client sends is stored or hashed, so every text
// field has a bound; a longer one is refused with 400 FIELD_TOO_LONG.

#include <cstddef>

namespace tarnwickd {

inline constexpr std::size_t kMaxEmailBytes = 254;      // the longest address mail systems deliver to
inline constexpr std::size_t kMaxPasswordBytes = 1024;
inline constexpr std::size_t kMinPasswordBytes = 6;
inline constexpr std::size_t kMaxNameBytes = 64;        // identifiers: relay ids, session ids, protocols, promo codes
inline constexpr std::size_t kMaxMessageBytes = 1024;   // free text a client reports, such as a ping's error

// The body of a sign-in or a registration: its fields at their limits, each character escaped, still fit.
inline constexpr std::size_t kSignInBodyBytes = 8 * 1024;

}  // namespace tarnwickd
