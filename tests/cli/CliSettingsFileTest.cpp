// The settings file as the command line takes it: its servers are used, a
// flag overrides them for one run, and a file that is wrong is reported
// while the command goes on with the built-in servers.

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CliSupport.h"
#include "LoopbackServers.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct SettingsCase {
    const char* name;
    const char* file;       // settings.json; "@maker" and "@dead" are replaced by servers
    bool flag;              // --maker-server @maker on the command line
    int expected;           // exit code of `fetch 1`
    const char* err;        // part of stderr; null: nothing about the file
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

std::string Replaced(std::string text, const std::string& word, const std::string& by) {
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
        text.replace(at, word.size(), by);
    return text;
}

class CliSettingsFile : public DeviceTest, public ::testing::WithParamInterface<SettingsCase> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_previous = std::getenv("XDG_CONFIG_HOME");
        ::setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
        std::filesystem::create_directory(m_config.Path() / "vantrel");
    }
    void TearDown() override {
        ::setenv("XDG_CONFIG_HOME", m_previous.c_str(), 1);
        DeviceTest::TearDown();
    }

    std::string SettingsPath() const { return (m_config.Path() / "vantrel/settings.json").string(); }

    TempDir m_config;
    std::string m_previous;
};

TEST_P(CliSettingsFile, GivesTheServersUnlessAFlagOrAFaultOverrulesIt) {
    const SettingsCase& c = GetParam();
    const Bytes image = RealLookingImage(3000);
    HttpServer maker;
    maker.Serve("/Uploads/Download/havoc_gps.md5", Md5Of(image), 200, "text/plain");
    maker.Serve("/Uploads/Download/portapack-havoc-gps.bin", Text(image));
    HttpServer dead;  // 404 for every path
    std::string text = Replaced(c.file, "@maker", maker.BaseUrl());
    text = Replaced(text, "@dead", dead.BaseUrl());
    std::ofstream(SettingsPath()) << text;

    std::vector<std::string> args{"fetch", "1", "--dir", m_dir.Path().string()};
    if (c.flag) args.insert(args.end(), {"--maker-server", maker.BaseUrl()});
    const CliResult result = RunCli(args);

    EXPECT_EQ(result.code, c.expected) << result.err;
    if (c.err != nullptr) {
        EXPECT_THAT(result.err, HasSubstr("vantrel-cli: settings file " + SettingsPath() + ": " + c.err));
        EXPECT_THAT(result.err, HasSubstr("; using the built-in servers.\n"));
    } else {
        EXPECT_THAT(result.err, Not(HasSubstr("settings file")));
    }
    EXPECT_EQ(ReadFile(m_dir.File("portapack-havoc-gps.bin")).empty(), c.expected != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CliSettingsFile,
    ::testing::Values(
        SettingsCase{"FileGivesTheMaker", R"({"maker_server": "@maker"})", false, 0, nullptr},
        SettingsCase{"FlagOverridesTheFile", R"({"maker_server": "@dead"})", true, 0, nullptr},
        // The file gives no working server, so the fetch fails, and says
        // the mirror's name: the file's server was the one tried.
        SettingsCase{"FileServerIsTheOneTried", R"({"maker_server": "@dead"})", false, 3, nullptr},
        SettingsCase{"MalformedFileIsReported", R"({"maker_server": "@maker",)", true, 0,
                     "not JSON: parse error at line 1"},
        // Only flags reach a server here: with the file refused, the
        // built-in servers would be tried.
        SettingsCase{"BadValueIsReported",
                     R"({"maker_server": "@dead", "release_server": "github.com"})", true, 0,
                     "\"release_server\" \"github.com\": expected http:// or https:// followed by a host and an optional port, without a path"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

TEST_F(CliSettingsFile, BadFileDoesNotStopACommandThatNeedsNoServer) {
    std::ofstream(SettingsPath()) << "[1, 2]";
    const CliResult result = RunCli({"list", "--dir", m_dir.Path().string()});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(Lines(result.out).size(), 5u);
    EXPECT_THAT(result.err, HasSubstr("a JSON array, not one JSON object"));
}

}  // namespace
}  // namespace vantrel::test
