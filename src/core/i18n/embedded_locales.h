#pragma once
// The text catalogues compiled into the client: one flat JSON object (key → text) per language, in file name order.

#include <span>
#include <string_view>

namespace tarnwick::i18n {

struct EmbeddedLocale {
    std::string_view code;  // "de", "en", "pl", "ru"
    std::string_view json;
};

std::span<const EmbeddedLocale> embeddedLocales();

}  // namespace tarnwick::i18n
