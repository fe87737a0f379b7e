// The escape codec of server.properties values: Java's escapes, UTF-16 surrogates, and text that was once UTF-8
// read as Latin-1.

#include "gameservers/minecraft/java_properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

// One input string and the exact string the function under test must return for it.
struct Case {
    std::string input;
    std::string expected;
};

// "Привет" as its UTF-8 bytes each read as one Latin-1 character, then stored as UTF-8 again.
std::string misreadAsLatin1(const std::string& utf8) {
    // Builds the double-encoded form from UTF-8: bytes below 0x80 are identical in ASCII, Latin-1
    // and UTF-8, so they pass through unchanged. Every other byte becomes the two-byte UTF-8 form
    // of the code point with that byte's value.
    std::string out;
    for (unsigned char byte : utf8) {
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
        } else {
            // The byte's top two bits go into the lead byte and its low six bits into the
            // continuation byte. For example, 0xD0 gives 0xC0|3 = 0xC3 and 0x80|0x10 = 0x90.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

TEST(JavaProperties, Decodes) {
    const std::vector<Case> cases = {
        {"A Minecraft Server", "A Minecraft Server"},
        {R"(\u041F\u0440\u0438\u0432\u0435\u0442)", "Привет"},
        {R"(\u041f)", "П"},
        {"Привет", "Привет"},
        {R"(\uD83D\uDE00)", "\U0001F600"},
        {R"(\uD83D)", "\uFFFD"},
        {R"(\uDE00x)", "\uFFFDx"},
        {R"(\uD83D\u0041)", "\uFFFDA"},
        {R"(\uD83Dx)", "\uFFFDx"},
        {R"(\u12)", R"(\u12)"},
        {R"(\uZZZZ!)", R"(\uZZZZ!)"},
        {R"(end\)", R"(end\)"},
        {R"(\\)", R"(\)"},
        {R"(\t\f\n\r)", "\t\f\n\r"},
        {R"(\:\=\#\q)", ":=#q"},
        {"bad\xFFutf8", "bad\uFFFDutf8"},
        {misreadAsLatin1("Привет"), "Привет"},
        {R"(\u00D0\u009F\u00D1\u0080)", "Пр"},
        {"café", "café"},
        {R"(\u00E9)", "é"},
    };
    // The input is streamed into each failure, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(decodeJavaPropertyValue(c.input), c.expected) << c.input;
}

TEST(JavaProperties, Encodes) {
    const std::vector<Case> cases = {
        {"Привет", R"(\u041F\u0440\u0438\u0432\u0435\u0442)"},
        {"line\nfeed\r", "line feed"},
        {"  padded \t", "padded"},
        {"tab\there", R"(tab\there)"},
        {"form\ffeed", R"(form\ffeed)"},
        {R"(back\slash)", R"(back\\slash)"},
        {"a=b:c#d!e ~", "a=b:c#d!e ~"},
        {"\U0001F600", R"(\uD83D\uDE00)"},
        {"é", R"(\u00E9)"},
        {"\x01\x7F", R"(\u0001\u007F)"},
    };
    for (const auto& c : cases) EXPECT_EQ(encodeJavaPropertyValue(c.input), c.expected) << c.input;
}

// The texts avoid CR, LF and edge whitespace, which encoding replaces or trims, so each one must
// survive the round trip exactly.
TEST(JavaProperties, EncodedTextDecodesBack) {
    for (std::string text : {"Привет, мир!", "Tab\tand \\ backslash", "\U0001F600 smile", "ünïcödé", "plain"}) {
        EXPECT_EQ(decodeJavaPropertyValue(encodeJavaPropertyValue(text)), text) << text;
    }
}

// A repair is made only when the bytes form valid UTF-8 and every character is at most U+00FF. A
// lone 0xC3 fails the first test and "Мир Ã©" fails the second.
TEST(JavaProperties, RepairsOnlyTextThatWasUtf8) {
    EXPECT_EQ(repairUTF8MisdecodedAsLatin1(misreadAsLatin1("Мир")), "Мир");
    EXPECT_EQ(repairUTF8MisdecodedAsLatin1("ASCII only"), "ASCII only");
    EXPECT_EQ(repairUTF8MisdecodedAsLatin1("Ã"), "Ã");                // one byte 0xC3 alone is not UTF-8
    EXPECT_EQ(repairUTF8MisdecodedAsLatin1("Мир Ã©"), "Мир Ã©");      // a character above U+00FF
    // CR and LF each become one space, which is why "a  b" has two spaces between the letters.
    EXPECT_EQ(sanitizePropertyValue(" a\r\nb "), "a  b");
}

}  // namespace
}  // namespace tarnwick
