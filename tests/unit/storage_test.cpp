/*
 * Tests Storage's JSON files for update settings, sign-in and session in a temporary folder. It
 * covers defaults and normalisation on load, fields a save keeps from disk, file and folder modes,
 * refusal of non-regular or oversized files, and setting unreadable files aside before an
 * overwrite. It also covers read-change-write from two threads and token protection. Each
 * StorageTest builds its Storage over dir/tarnwick with a key-file TokenProtector and locale rules
 * from the eu region config, so locale normalisation follows that config. Helpers read modes, list
 * set-aside files and put a FIFO where a file should be.
 */
#include "platform/secret_key_store.h"
#include "core/config/config.h"
#include "core/storage/storage.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::readText;
using testing::TempDir;
using testing::writeText;

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the setuid, setgid and sticky bits (07777), so a 02775 folder compares whole; if stat
    // fails, st stays zeroed and the mode reads as 0.
    return st.st_mode & 07777;
}

// Files beside `file` that storage kept aside as unreadable.
std::vector<fs::path> keptAside(const fs::path& file) {
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        // Matches on the prefix "<name>.unreadable-" only; whatever suffix storage appends is not
        // checked.
        if (entry.path().filename().string().starts_with(file.filename().string() + ".unreadable-")) {
            kept.push_back(entry.path());
        }
    }
    return kept;
}

// A FIFO in a file's place. A reader that opened it would wait for a writer forever; a writer that opens and
// closes it makes such a reader see an empty file instead, so a faulty reader fails the test rather than hang it.
class FifoInPlace {
public:
    explicit FifoInPlace(fs::path path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
        // A blocking write-only open of a FIFO waits for a reader. Once one arrives, the writer
        // closes at once, and the reader sees end of file.
        writer_ = std::jthread([path = path_] {
            int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        });
    }
    // Releases the writer when no reader ever came.
    ~FifoInPlace() {
        // Opening for reading without blocking gives a writer still stuck in open its reader.
        // Joining comes before closing this end, so the writer is surely released first.
        int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (fd >= 0) ::close(fd);
    }

private:
    fs::path path_;
    std::jthread writer_;
};

class StorageTest : public ::testing::Test {
protected:
    StorageTest() {
        auto config = std::make_shared<Config>(LoadConfigForRegion("eu", fixedEnvironment({})));
        // The lambda captures the config shared_ptr, so the config lives as long as the locale
        // rules that use it.
        LocaleRules rules{[config](std::string_view l) { return config->NormalizeLocale(l); }, [] { return std::string("en"); }};
        storage = std::make_unique<Storage>(StorageOptions{
            dir / "tarnwick", std::make_shared<TokenProtector>(makeKeyFileStore(dir / "tarnwick" / "secret.key")), rules});
    }

    fs::path settingsFile() const { return storage->updateSettingsPath(); }
    // Dereferences the parse result unchecked, so callers must first have made storage write a
    // valid file.
    Json settingsJson() const { return *parseJson(readText(settingsFile())); }

    // dir is declared before storage, so storage is destroyed first and the folder outlives it.
    TempDir dir;
    std::unique_ptr<Storage> storage;
};

TEST_F(StorageTest, MissingSettingsGiveDefaultsWithoutCreatingTheFile) {
    auto settings = storage->LoadUpdateSettings();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->AutoCheckEnabled);
    EXPECT_FALSE(settings->AutoInstallEnabled);
    EXPECT_TRUE(settings->GetMinimizeToTray());
    EXPECT_TRUE(settings->AutoReconnectEnabled);
    EXPECT_TRUE(settings->GetDisconnectSurveyEnabled());
    EXPECT_EQ(settings->Region, "auto");
    EXPECT_EQ(settings->Locale, "en");
    // Loading defaults does not write them out; the file appears only on a save.
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(StorageTest, MissingKeysReadAsZeroExceptTheOptionalOnes) {
    writeText(settingsFile(), R"({"locale":"DE"})");
    auto settings = storage->LoadUpdateSettings();
    ASSERT_TRUE(settings);
    // Booleans missing from the file read as false. minimizeToTray and the disconnect survey, left
    // unset, still answer true through their getters.
    EXPECT_FALSE(settings->AutoCheckEnabled);
    EXPECT_FALSE(settings->AutoReconnectEnabled);
    EXPECT_TRUE(settings->GetMinimizeToTray());
    EXPECT_TRUE(settings->GetDisconnectSurveyEnabled());
    // "DE" is normalised to "de" by the eu config's locale rules.
    EXPECT_EQ(settings->Locale, "de");
    EXPECT_EQ(settings->Region, "auto");

    writeText(settingsFile(), R"({"locale":"fr","region":" EU "})");
    settings = storage->LoadUpdateSettings();
    // "fr" is not offered by the eu config, so the locale falls back to "en"; " EU " is trimmed
    // and lowercased.
    EXPECT_EQ(settings->Locale, "en");
    EXPECT_EQ(settings->Region, "eu");
}

TEST_F(StorageTest, PreferredRegionIsNormalisedAndValidated) {
    ASSERT_TRUE(storage->SavePreferredRegion("  EU "));
    EXPECT_EQ(settingsJson()["region"], "eu");
    auto loaded = storage->LoadPreferredRegion();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->region, "eu");
    EXPECT_TRUE(loaded->found);

    // A rejected region leaves the stored "eu" in place.
    EXPECT_EQ(storage->SavePreferredRegion("us").errorText(), "unsupported region \"us\"");
    EXPECT_EQ(settingsJson()["region"], "eu");

    writeText(settingsFile(), R"({"region":"us"})");
    // An unsupported region found on disk loads as "auto" rather than failing.
    EXPECT_EQ(storage->LoadPreferredRegion()->region, "auto");
}

TEST_F(StorageTest, SaveKeepsWhatTheCallerMayNotChange) {
    ASSERT_TRUE(storage->SavePreferredRegion("ru"));
    UpdateSettings given;
    given.Region = "eu";
    given.DisconnectSurveyEnabled = false;
    given.LastDisconnectSurveyShownAt = "2026-12-01T10:00:00Z";
    ASSERT_TRUE(storage->SaveUpdateSettings(given));
    Json stored = settingsJson();
    // SaveUpdateSettings ignores the Region it is given and keeps the stored one; only
    // SavePreferredRegion writes it.
    EXPECT_EQ(stored["region"], "ru");  // only the region switch changes it
    EXPECT_EQ(stored["disconnectSurveyEnabled"], false);
    EXPECT_EQ(stored["minimizeToTray"], true);

    // A caller that does not know the survey fields keeps them as stored.
    UpdateSettings unaware;
    unaware.AutoCheckEnabled = true;
    ASSERT_TRUE(storage->SaveUpdateSettings(unaware));
    stored = settingsJson();
    EXPECT_EQ(stored["disconnectSurveyEnabled"], false);
    EXPECT_EQ(stored["lastDisconnectSurveyShownAt"], "2026-12-01T10:00:00Z");
    EXPECT_EQ(stored["autoCheckEnabled"], true);

    // A missing settings object is an error, not a reset to defaults.
    EXPECT_EQ(storage->SaveUpdateSettings(std::nullopt).errorText(), "update settings are required");
}

TEST_F(StorageTest, FileKeepsTheRecordOrderAndOmitsEmptyKeys) {
    UpdateSettings settings;
    settings.AutoCheckEnabled = true;
    ASSERT_TRUE(storage->SaveUpdateSettings(settings));
    // Exact layout: two-space indent, fixed key order and a trailing newline. The empty strings
    // lastCheckAt and skipVersion are still written, but the unset gameServersDirectory and
    // lastDisconnectSurveyShownAt are left out.
    EXPECT_EQ(readText(settingsFile()),
              "{\n  \"autoCheckEnabled\": true,\n  \"autoInstallEnabled\": false,\n  \"minimizeToTray\": true,\n"
              "  \"autoReconnectEnabled\": false,\n  \"locale\": \"en\",\n  \"region\": \"auto\",\n"
              "  \"lastCheckAt\": \"\",\n  \"disconnectSurveyEnabled\": true,\n  \"skipVersion\": \"\"\n}\n");
}

TEST_F(StorageTest, GameServersFolderIsCleanedAndCreated) {
    UpdateSettings blank;
    blank.GameServersDirectory = "   ";
    ASSERT_TRUE(storage->SaveUpdateSettings(blank));
    // A directory that is only blanks trims to nothing, so the key is left out entirely.
    EXPECT_FALSE(settingsJson().contains("gameServersDirectory"));

    auto previous = fs::current_path();
    // The relative path resolves against the working directory. It is restored before any
    // assertion, so a failure cannot leave the process in the temp folder.
    fs::current_path(dir.path());
    UpdateSettings relative;
    relative.GameServersDirectory = "servers/./mine/";
    auto saved = storage->SaveUpdateSettings(relative);
    fs::current_path(previous);
    ASSERT_TRUE(saved) << saved.errorText();
    // "servers/./mine/" becomes the absolute dir/servers/mine, with "." and the trailing slash
    // removed, and the folder is created.
    EXPECT_EQ(settingsJson()["gameServersDirectory"], (dir / "servers" / "mine").string());
    EXPECT_TRUE(fs::is_directory(dir / "servers" / "mine"));
}

TEST_F(StorageTest, OnlyAFolderTheClientMakesGetsAMode) {
    struct Case {
        const char* folder;
        std::optional<unsigned> existingMode;
        unsigned expected;
    };
    // Existing folders keep their own mode, even 0700 or setgid 02775; only a folder the save has
    // to create gets 0755.
    for (const Case& c : {Case{"kept-0750", 0750u, 0750u}, Case{"kept-0700", 0700u, 0700u},
                          Case{"kept-2775", 02775u, 02775u}, Case{"made/here", std::nullopt, 0755u}}) {
        fs::path folder = dir / c.folder;
        if (c.existingMode) {
            fs::create_directories(folder);
            ASSERT_EQ(::chmod(folder.c_str(), *c.existingMode), 0);
        }
        UpdateSettings settings;
        settings.GameServersDirectory = folder.string();
        ASSERT_TRUE(storage->SaveUpdateSettings(settings)) << c.folder;
        EXPECT_EQ(modeOf(folder), c.expected) << c.folder;
    }

    // The same holds for the settings folder itself when the user made it.
    fs::path own = dir / "own" / "tarnwick";
    fs::create_directories(own);
    ASSERT_EQ(::chmod(own.c_str(), 0750), 0);
    // A second Storage over a folder the user made at 0750, reusing the same locale rules.
    Storage inOwnFolder(StorageOptions{own, std::make_shared<TokenProtector>(makeKeyFileStore(own / "secret.key")),
                                       storage->localeRules()});
    ASSERT_TRUE(inOwnFolder.SaveUpdateSettings(UpdateSettings{}));
    // The settings folder keeps 0750 here, whereas a folder Storage makes itself is 0700 (see
    // FilesArePrivateToTheUser).
    EXPECT_EQ(modeOf(own), 0750u);
}

TEST_F(StorageTest, OnlyRegularFilesOfAModestSizeAreReadAndTheOthersAreKeptAside) {
    struct StoredFile {
        const char* what;
        fs::path path;
        std::function<Status()> load;
        std::function<Status()> save;
    };
    // Turns a Result into a Status, so load calls with different value types fit the same
    // std::function<Status()>.
    auto status = [](const auto& result) { return result ? Status() : Status(result.error()); };
    const std::vector<StoredFile> files = {
        {"settings", storage->updateSettingsPath(), [&] { return status(storage->LoadUpdateSettings()); },
         [&] { return storage->SaveUpdateSettings(UpdateSettings{}); }},
        {"sign-in", storage->authPath(), [&] { return status(storage->LoadAuth()); },
         [&] { return storage->SaveAuth(AuthData{"a", "r", 1, "x@y.test"}); }},
        {"session", storage->sessionPath(), [&] { return status(storage->LoadSession()); },
         [&] { return storage->SaveSession(SessionData{7, "t", "p1"}); }},
    };
    // Valid JSON, one byte past the limit: only its size is wrong.
    std::string oversized = "{}" + std::string((1u << 20) - 1, ' ');
    for (const auto& file : files) {
        SCOPED_TRACE(file.what);
        {
            FifoInPlace fifo(file.path);
            // Load must reject the FIFO by its type. If it read it instead, the writer's close
            // would hand it an empty file and the assertions below would fail.
            Status loaded = file.load();
            ASSERT_FALSE(loaded);
            ASSERT_NE(loaded.errorText().find("not a regular file"), std::string::npos) << loaded.errorText();
        }
        // The FIFO object has been destroyed, so the save finds the FIFO still in place, moves it
        // aside and writes a regular file.
        ASSERT_TRUE(file.save());
        auto kept = keptAside(file.path);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(fs::is_fifo(kept.front()));
        EXPECT_TRUE(file.load());
        // The set-aside file is removed, so the oversized round below again expects exactly one.
        fs::remove(kept.front());

        writeText(file.path, oversized);
        Status loaded = file.load();
        ASSERT_FALSE(loaded);
        EXPECT_NE(loaded.errorText().find("larger than 1 MB"), std::string::npos) << loaded.errorText();
        ASSERT_TRUE(file.save());
        kept = keptAside(file.path);
        ASSERT_EQ(kept.size(), 1u);
        // The kept file is the oversized one, all 1048577 bytes of it.
        EXPECT_EQ(fs::file_size(kept.front()), oversized.size());
        EXPECT_TRUE(file.load());
    }
}

TEST_F(StorageTest, UnreadableSettingsAreKeptAsideNotOverwritten) {
    writeText(settingsFile(), "{ broken");
    // A parse error is reported with this prefix, and the broken file stays on disk.
    EXPECT_TRUE(storage->LoadUpdateSettings().errorText().starts_with("failed to unmarshal update settings: "));

    testing::LogCapture log;
    UpdateSettings given;
    given.AutoCheckEnabled = true;
    ASSERT_TRUE(storage->SaveUpdateSettings(given));
    EXPECT_TRUE(log.contains("[STORAGE] Kept unreadable file "));

    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
        if (entry.path().filename().string().starts_with("update_settings.json.unreadable-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    // The broken text survives byte for byte in the kept copy, and a fresh file takes its place.
    EXPECT_EQ(readText(kept.front()), "{ broken");
    EXPECT_TRUE(storage->LoadUpdateSettings());
}

TEST_F(StorageTest, ConcurrentChangesAreAllKept) {
    // Two writers, each changing its own field through read-change-write: neither change may be lost.
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) {
            // Each call reads the file, applies the change and writes it back; if one thread wrote
            // from a stale read, the other's latest value would be lost.
            ASSERT_TRUE(storage->UpdateSettingsWith([&](UpdateSettings& s) { s.SkipVersion = "v" + std::to_string(i); }));
        }
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(storage->UpdateSettingsWith([&](UpdateSettings& s) { s.LastCheckAt = "t" + std::to_string(i); }));
        }
    });
    a.join();
    b.join();
    Json stored = settingsJson();
    // v19 and t19 are each thread's last iteration, so both threads' final writes survived.
    EXPECT_EQ(stored["skipVersion"], "v19");
    EXPECT_EQ(stored["lastCheckAt"], "t19");
    for (const auto& entry : fs::directory_iterator(settingsFile().parent_path())) {
        // No ".tmp" name is left in the folder after the writes.
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

TEST_F(StorageTest, TokensAreStoredProtectedAndPlainOnesStillRead) {
    AuthData auth{"access-secret", "refresh-secret", 42, "a@b.test", "", "", "", ""};
    ASSERT_TRUE(storage->SaveAuth(auth));
    std::string raw = readText(storage->authPath());
    // Neither token appears in plain text; the stored access token carries the "tw1:" protected
    // prefix, while the email stays plain.
    EXPECT_EQ(raw.find("access-secret"), std::string::npos);
    EXPECT_EQ(raw.find("refresh-secret"), std::string::npos);
    Json stored = *parseJson(raw);
    EXPECT_TRUE(stored["accessToken"].get<std::string>().starts_with("tw1:"));
    EXPECT_EQ(stored["userEmail"], "a@b.test");
    // Load unprotects the tokens, so the data read back equals what was saved.
    EXPECT_EQ(storage->LoadAuth()->value(), auth);

    // A file from before protection: read as it is, written protected by the next save.
    writeText(storage->sessionPath(), R"({"tokenId": 7, "token": "plain-token", "proxyId": "p1", "proxyPort": 7000,
        "ports": [{"protocol": "tcp", "port": "25565"}]})");
    auto session = storage->LoadSession();
    ASSERT_TRUE(session && session.value());
    EXPECT_EQ(session.value()->Token, "plain-token");
    // The port, written as the string "25565" in the file, is read as the number 25565.
    EXPECT_EQ(session.value()->Ports.front().Port, 25565);
    ASSERT_TRUE(storage->SaveSession(**session));
    // Saving the plain-token session again stores it protected, and loading still returns the
    // original token.
    EXPECT_EQ(readText(storage->sessionPath()).find("plain-token"), std::string::npos);
    EXPECT_EQ(storage->LoadSession().value()->Token, "plain-token");
}

TEST_F(StorageTest, FilesArePrivateToTheUser) {
    ASSERT_TRUE(storage->SaveAuth(AuthData{"a", "r", 1, "x@y.test"}));
    ASSERT_TRUE(storage->SaveSession(SessionData{}));
    ASSERT_TRUE(storage->SaveUpdateSettings(UpdateSettings{}));
    auto mode = [](const fs::path& p) {
        struct stat st{};
        ::stat(p.c_str(), &st);
        // Masked with 0777, so only the rwx bits are compared.
        return st.st_mode & 0777;
    };
    EXPECT_EQ(mode(storage->dataDir()), 0700u);
    for (const auto& file : {storage->authPath(), storage->sessionPath(), storage->updateSettingsPath()}) {
        EXPECT_EQ(mode(file), 0600u) << file;
    }
}

TEST_F(StorageTest, MissingAndCorruptFiles) {
    // A missing file loads as an empty optional, not an error, and clearing files that do not
    // exist succeeds.
    EXPECT_FALSE(storage->LoadAuth().value().has_value());
    EXPECT_FALSE(storage->LoadSession().value().has_value());
    EXPECT_TRUE(storage->ClearAuth());
    EXPECT_TRUE(storage->ClearSession());

    writeText(storage->authPath(), "[1,2");
    EXPECT_TRUE(storage->LoadAuth().errorText().starts_with("failed to unmarshal auth data: "));
    writeText(storage->sessionPath(), R"({"token": "tw1:AAAA"})");
    // A token with the protected prefix that cannot be unprotected makes the whole session load
    // fail, with "unprotect token: " in the message.
    EXPECT_TRUE(storage->LoadSession().errorText().starts_with("failed to unmarshal session data: unprotect token: "));
}

}  // namespace
}  // namespace tarnwick
