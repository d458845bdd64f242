// The settings file both programs read at start: where it is, what it may
// hold, and that anything wrong in it leaves every default in place.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "SettingsFile.h"
#include "KitPlatform.h"
#include "TempDir.h"
#include "WithoutRoot.h"

namespace vantrel::test {
namespace {

void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What a case expects of the servers; null keeps the compiled-in value.
struct FileCase {
    const char* name;
    std::string text;
    const char* maker_base;
    const char* maker_site;
    const char* release_base;
    const char* release_site;
    const char* github_api;  // "" for the built-in one
    const char* problem;     // part of the problem text; null: taken
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class SettingsFileContent : public testing::TestWithParam<FileCase> {
protected:
    TempDir m_dir;
};

TEST_P(SettingsFileContent, IsTakenWholeOrRefusedWhole) {
    const FileCase& c = GetParam();
    const std::string path = m_dir.File("settings.json");
    Write(path, c.text);
    const SettingsFileOutcome outcome = ReadSettingsFile(path);
    const ServerSettings& compiled = CompiledServerSettings();
    const ServerSettings& servers = outcome.settings.servers;

    EXPECT_TRUE(outcome.found);
    EXPECT_EQ(outcome.path, path);
    if (c.problem == nullptr) {
        EXPECT_FALSE(outcome.Refused()) << outcome.problem;
    } else {
        EXPECT_NE(outcome.problem.find(c.problem), std::string::npos) << outcome.problem;
    }
    EXPECT_EQ(servers.maker_server_base, c.maker_base ? c.maker_base : compiled.maker_server_base);
    EXPECT_EQ(servers.maker_site_name, c.maker_site ? c.maker_site : compiled.maker_site_name);
    EXPECT_EQ(servers.release_server_base,
              c.release_base ? c.release_base : compiled.release_server_base);
    EXPECT_EQ(servers.release_site_name,
              c.release_site ? c.release_site : compiled.release_site_name);
    EXPECT_EQ(outcome.settings.github_api, c.github_api);
    // The digest is the build's, whatever the file says.
    EXPECT_EQ(servers.release_image_md5, compiled.release_image_md5);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, SettingsFileContent,
    testing::Values(
        FileCase{"EmptyObject", "{}", nullptr, nullptr, nullptr, nullptr, "", nullptr},
        FileCase{"EveryKey",
                 R"({"maker_server": "http://mirror.example:8080",
                     "release_server": "https://releases.example/",
                     "github_api": "https://git.example/api/v3/"})",
                 "http://mirror.example:8080", "mirror.example", "https://releases.example",
                 "releases.example", "https://git.example/api/v3", nullptr},
        FileCase{"OneKey", R"({"release_server": "http://[::1]:9"})", nullptr, nullptr,
                 "http://[::1]:9", "::1", "", nullptr},
        FileCase{"EmptyValuesKeepTheDefaults",
                 R"({"maker_server": "", "release_server": "", "github_api": ""})", nullptr,
                 nullptr, nullptr, nullptr, "", nullptr},
        FileCase{"CredentialsArePassedOnNotShown",
                 R"({"maker_server": "https://alice:s3cret@mirror.example"})",
                 "https://alice:s3cret@mirror.example", "mirror.example", nullptr, nullptr, "",
                 nullptr},
        // One bad value refuses the good ones beside it.
        FileCase{"BadValueBesideAGoodOne",
                 R"({"maker_server": "http://mirror.example", "release_server": "ftp://x"})",
                 nullptr, nullptr, nullptr, nullptr, "",
                 "\"release_server\" \"ftp://x\": expected http:// or https://"},
        FileCase{"MakerServerWithAPath", R"({"maker_server": "https://mirror.example/files"})",
                 nullptr, nullptr, nullptr, nullptr, "", "without a path"},
        FileCase{"ApiBaseWithAQuery", R"({"github_api": "https://git.example/api?x=1"})",
                 nullptr, nullptr, nullptr, nullptr, "", "\"github_api\""},
        FileCase{"PasswordNotShownInTheProblem",
                 R"({"maker_server": "gopher://alice:s3cret@mirror.example"})", nullptr, nullptr,
                 nullptr, nullptr, "", "\"gopher://mirror.example\""},
        FileCase{"UrlTooLong", R"({"maker_server": "http://)" + std::string(2000, 'a') + R"("})",
                 nullptr, nullptr, nullptr, nullptr, "", "at most 1024 are taken"},
        FileCase{"NumberForAUrl", R"({"maker_server": 8080})", nullptr, nullptr, nullptr,
                 nullptr, "", "\"maker_server\" must be a string (a URL), not number"},
        FileCase{"UnknownKey", R"({"maker-server": "http://mirror.example"})", nullptr, nullptr,
                 nullptr, nullptr, "", "unknown key \"maker-server\""},
        FileCase{"NotAnObject", R"(["http://mirror.example"])", nullptr, nullptr, nullptr,
                 nullptr, "", "a JSON array, not one JSON object"},
        FileCase{"NotJson", "{\"maker_server\": \"http://mirror.example\",\n}", nullptr,
                 nullptr, nullptr, nullptr, "", "not JSON: parse error at line 2"},
        FileCase{"EmptyFile", "", nullptr, nullptr, nullptr, nullptr, "", "not JSON"}),
    [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(SettingsFile, MissingFileGivesTheDefaultsWithoutAProblem) {
    TempDir dir;
    for (const std::string& path : {dir.File("settings.json"), dir.File("none/settings.json")}) {
        const SettingsFileOutcome outcome = ReadSettingsFile(path);
        EXPECT_FALSE(outcome.found) << path;
        EXPECT_FALSE(outcome.Refused()) << outcome.problem;
        EXPECT_EQ(outcome.settings.servers.maker_server_base,
                  CompiledServerSettings().maker_server_base);
    }
    EXPECT_FALSE(ReadSettingsFile("").Refused());
}

// Files that are no settings file at all; none of them may hold up a start.
struct OddFile {
    const char* name;
    void (*make)(const std::string& path);
    const char* problem;
};

void PrintTo(const OddFile& c, std::ostream* out) { *out << c.name; }

class SettingsFileOddFile : public testing::TestWithParam<OddFile> {};

TEST_P(SettingsFileOddFile, IsRefusedWithoutWaiting) {
    TempDir dir;
    const std::string path = dir.File("settings.json");
    GetParam().make(path);
    if (IsSkipped()) return;
    const SettingsFileOutcome outcome = ReadSettingsFile(path);
    EXPECT_TRUE(outcome.found);
    EXPECT_NE(outcome.problem.find(GetParam().problem), std::string::npos) << outcome.problem;
    EXPECT_EQ(outcome.settings.servers.maker_server_base, CompiledServerSettings().maker_server_base);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, SettingsFileOddFile,
    testing::Values(
        OddFile{"Directory", [](const std::string& path) { std::filesystem::create_directory(path); },
                "a directory, not a regular file"},
        // Nothing ever writes to it: a blocking open would wait for ever.
        OddFile{"Fifo", [](const std::string& path) { if (!MakeFifo(path)) GTEST_SKIP() << "no FIFOs here"; },
                "a FIFO, not a regular file"},
        OddFile{"TooLarge",
                [](const std::string& path) {
                    Write(path, "{\"maker_server\": \"\"" + std::string(kMaxSettingsFileBytes, ' ') + "}");
                },
                "bytes long; at most 65536 are read"}),
    [](const testing::TestParamInfo<OddFile>& info) { return std::string(info.param.name); });

TEST(SettingsFile, FileTheUserMayNotReadIsReported) {
    TempDir dir;
    const std::string path = dir.File("settings.json");
    Write(path, "{}");
    ::chmod(path.c_str(), 0);
    ::chmod(dir.Path().string().c_str(), 0755);
    const auto problem = RunWithoutRootFor([&] { return ReadSettingsFile(path).problem; });
    if (!problem) GTEST_SKIP() << "cannot run as an ordinary user here";
    EXPECT_EQ(*problem, "cannot be opened: Permission denied");
}

// Where the file is looked for, from the environment.
struct PathCase {
    const char* name;
    const char* config_home;  // null: unset
    const char* home;         // null: unset
    const char* path;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class SettingsFileLocation : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        Save("XDG_CONFIG_HOME", m_config);
        Save("HOME", m_home);
    }
    void TearDown() override {
        Restore("XDG_CONFIG_HOME", m_config);
        Restore("HOME", m_home);
    }

private:
    static void Save(const char* name, std::optional<std::string>& value) {
        if (const char* set = std::getenv(name)) value = set;
    }
    static void Restore(const char* name, const std::optional<std::string>& value) { SetVariable(name, value); }
    std::optional<std::string> m_config;
    std::optional<std::string> m_home;
};

TEST_P(SettingsFileLocation, FollowsTheXdgRule) {
    if (!UserFoldersFollowXdg()) GTEST_SKIP() << "the user's folders come from elsewhere here";
    const PathCase& c = GetParam();
    SetVariable("XDG_CONFIG_HOME", c.config_home ? std::optional<std::string>(c.config_home) : std::nullopt);
    SetVariable("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
    EXPECT_EQ(SettingsFilePath(), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsFile, SettingsFileLocation,
    testing::Values(
        PathCase{"ConfigHomeGiven", "/cfg", "/home/u", "/cfg/vantrel/settings.json"},
        PathCase{"ConfigHomeUnset", nullptr, "/home/u", "/home/u/.config/vantrel/settings.json"},
        PathCase{"ConfigHomeEmpty", "", "/home/u", "/home/u/.config/vantrel/settings.json"},
        // The XDG rule: a relative path is to be ignored.
        PathCase{"ConfigHomeRelative", "cfg", "/home/u", "/home/u/.config/vantrel/settings.json"},
        PathCase{"NeitherSet", nullptr, nullptr, ""}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
