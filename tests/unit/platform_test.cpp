/*
 * Tests small platform and core helpers with fixed inputs: os-release and machine names for system
 * info, locale variables, shared-library loading from libc, mapping language tags to offered
 * locales, XDG folder resolution, token sealing with a key file, atomic file writes, text quoting
 * and base64. Functions that read the environment are given a fixedEnvironment map, so results do
 * not depend on the machine running the tests. Files are written under a TempDir per test.
 */
#include "platform/secret_key_store.h"
#include "core/crypto/crypto.h"
#include "core/file_io.h"
#include "core/i18n/system_locale.h"
#include "core/shared_library.h"
#include "core/storage/token_protector.h"
#include "core/text.h"
#include "platform/folders.h"
#include "platform/system_info.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <cstring>
#include <sys/stat.h>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

TEST(SystemInfo, VersionTextFromOsRelease) {
    // PRETTY_NAME wins over NAME, and a non-empty kernel release is appended in parentheses.
    EXPECT_EQ(osVersionText("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)");
    // Without PRETTY_NAME the text is NAME plus VERSION. Comment lines are skipped, single quotes
    // are removed, and an empty kernel adds no suffix.
    EXPECT_EQ(osVersionText("# comment\nNAME='Arch Linux'\nVERSION=rolling\n", ""), "Arch Linux rolling");
    // An empty os-release still yields "Linux" with the kernel.
    EXPECT_EQ(osVersionText("", "6.1"), "Linux (kernel 6.1)");
}

TEST(SystemInfo, ArchitectureNames) {
    // Known machine names map to short architecture names; unknown ones such as mips pass through
    // unchanged.
    EXPECT_EQ(archFromMachine("x86_64"), "amd64");
    EXPECT_EQ(archFromMachine("aarch64"), "arm64");
    EXPECT_EQ(archFromMachine("i686"), "386");
    EXPECT_EQ(archFromMachine("mips"), "mips");
    EXPECT_EQ(LinuxSystemInfo(fixedEnvironment({})).osName(), "linux");
}

TEST(SystemInfo, LanguageFromLocaleVariables) {
    // LC_MESSAGES overrides LANG and LC_ALL overrides both. The encoding after the dot and the
    // modifier after @ are dropped, and the C locale or no variable at all gives an empty result.
    EXPECT_EQ(languageFromEnvironment(fixedEnvironment({{"LANG", "de_DE.UTF-8"}})), "de_DE");
    EXPECT_EQ(languageFromEnvironment(fixedEnvironment({{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "pl_PL@euro"}})), "pl_PL");
    EXPECT_EQ(languageFromEnvironment(fixedEnvironment({{"LANG", "ru_RU"}, {"LC_ALL", "C.UTF-8"}})), "");
    EXPECT_EQ(languageFromEnvironment(fixedEnvironment({})), "");
}

TEST(SharedLibrary, BindsPresentSymbolsAndNamesWhatIsMissing) {
    auto libc = SharedLibrary::open("libc.so.6");
    ASSERT_TRUE(libc) << libc.errorText();
    // bind fills the pointer only when the symbol exists; on failure it stays null and the error
    // names both library and symbol.
    decltype(&::strlen) length = nullptr;
    ASSERT_TRUE(libc->bind("strlen", length));
    EXPECT_EQ(length("tarnwick"), 8u);

    decltype(&::strlen) missing = nullptr;
    auto unbound = libc->bind("tarnwick_no_such_symbol", missing);
    ASSERT_FALSE(unbound);
    EXPECT_EQ(unbound.errorText(), "libc.so.6 has no symbol tarnwick_no_such_symbol");
    EXPECT_EQ(missing, nullptr);

    auto absent = SharedLibrary::open("libtarnwick-absent.so.7");
    ASSERT_FALSE(absent);
    // Only this prefix is fixed; the loader's own message follows it.
    EXPECT_TRUE(text::startsWith(absent.errorText(), "cannot load libtarnwick-absent.so.7: ")) << absent.errorText();
}

TEST(SystemLocale, TagsMapToOfferedLanguages) {
    // Tags are trimmed and lower-cased, and the region after _ or - is dropped. Anything not
    // offered, including three-letter codes and pt_BR, falls back to en.
    EXPECT_EQ(localeFromSystemLanguage(" de_AT "), "de");
    EXPECT_EQ(localeFromSystemLanguage("RU"), "ru");
    EXPECT_EQ(localeFromSystemLanguage("pl-PL"), "pl");
    EXPECT_EQ(localeFromSystemLanguage("pt_BR"), "en");
    EXPECT_EQ(localeFromSystemLanguage("deu"), "en");
    EXPECT_EQ(localeFromSystemLanguage(""), "en");
    // With the config loaded for region ru, defaultAppLocale maps de_DE to de and fr_FR to en.
    Config ru = LoadConfigForRegion("ru", fixedEnvironment({}));
    EXPECT_EQ(defaultAppLocale(ru, "de_DE"), "de");
    EXPECT_EQ(defaultAppLocale(ru, "fr_FR"), "en");
}

TEST(Folders, FollowXdgAndIgnoreRelativeValues) {
    // An absolute XDG variable is used with tarnwick appended; the relative XDG_DATA_HOME is
    // ignored, so the data folder falls back to HOME/.local/share.
    auto folders = resolveAppFolders(fixedEnvironment(
        {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "relative"}, {"XDG_RUNTIME_DIR", "/run/user/1"}}));
    EXPECT_EQ(folders.config, fs::path("/cfg/tarnwick"));
    EXPECT_EQ(folders.data, fs::path("/home/u/.local/share/tarnwick"));
    EXPECT_EQ(folders.runtime, fs::path("/run/user/1/tarnwick"));
}

TEST(TokenProtector, RoundTripPlainPassThroughAndTampering) {
    testing::TempDir dir;
    auto keyFile = dir / "keys" / "secret.key";
    // The key file sits in a folder that does not exist yet.
    TokenProtector protector(makeKeyFileStore(keyFile));
    auto sealed = protector.protect("token-value");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(TokenProtector::isProtected(*sealed));
    EXPECT_EQ(*protector.unprotect(*sealed), "token-value");
    // Text without the protection marker passes through unchanged, and empty text stays empty.
    EXPECT_EQ(*protector.unprotect("legacy-plain"), "legacy-plain");
    EXPECT_EQ(*protector.protect(""), "");

    struct stat st{};
    ::stat(keyFile.c_str(), &st);
    // The key file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another process of the same user reads the same key.
    TokenProtector again(makeKeyFileStore(keyFile));
    EXPECT_EQ(*again.unprotect(*sealed), "token-value");

    std::string tampered = *sealed;
    // The replacement always differs from the original character, so the sealed text really
    // changes and must fail to unprotect.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(protector.unprotect(tampered));

    // A different key file holds a different key, so the same sealed text is refused.
    TokenProtector otherUser(makeKeyFileStore(dir / "other.key"));
    EXPECT_FALSE(otherUser.unprotect(*sealed));
}

TEST(FileIO, AtomicWriteReplacesOrLeavesTheOldFile) {
    testing::TempDir dir;
    auto file = dir / "data.json";
    // writeFileAtomic returns nothing on success and an error naming the failed step otherwise.
    ASSERT_FALSE(fileio::writeFileAtomic(file, "one", fs::perms::owner_read | fs::perms::owner_write));
    ASSERT_FALSE(fileio::writeFileAtomic(file, "two", fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_EQ(testing::readText(file), "two");

    // A rename that cannot happen (the target is a non-empty folder) leaves no temporary file behind.
    fs::create_directories(dir / "folder" / "inside");
    auto failure = fileio::writeFileAtomic(dir / "folder", "x", fs::perms::owner_read);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, fileio::AtomicWriteError::Step::Rename);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    // Only the two created entries remain, so the temporary file written before the failed rename
    // was removed.
    EXPECT_EQ(entries, 2);  // data.json and folder
}

TEST(Text, QuoteKeepsControlCharactersVisible) {
    EXPECT_EQ(text::quote("us"), "\"us\"");
    // Quote and backslash are escaped, newline becomes \n, and other control bytes become \x with
    // two hex digits.
    EXPECT_EQ(text::quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\x01\"");
    // split keeps the empty field between adjacent separators.
    EXPECT_EQ(text::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(text::trim("\t x \n"), "x");
}

TEST(Crypto, Base64RoundTrip) {
    // Lengths zero to four cover every padding case, and the last value checks NUL and high bytes.
    for (const std::string& value : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
        EXPECT_EQ(*crypto::base64Decode(crypto::base64Encode(value)), value);
    }
    // Input whose length is not a multiple of four is rejected.
    EXPECT_FALSE(crypto::base64Decode("abc"));
}

}  // namespace
}  // namespace tarnwick
