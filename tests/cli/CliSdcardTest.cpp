// `vantrel-cli sdcard ROW --to DIR` against the loopback imitation of the
// Releases API: its lines and exit codes, a second run that fetches and
// writes nothing, and a stop signal during the card's download.

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CliSupport.h"
#include "FileFixtures.h"
#include "LoopbackServers.h"
#include "ReleasesApi.h"
#include "RunningProgram.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kCardAsset = "mayhem_v2.3.1_COPY_TO_SDCARD.zip";

// A user's configuration and cache of their own: the settings file points
// the Releases API at the imitation.
class CardHome {
public:
    explicit CardHome(const std::string& api) {
        fs::create_directories(m_home.Path() / "config/vantrel");
        std::ofstream(m_home.Path() / "config/vantrel/settings.json") << R"({"github_api": ")" << api << "\"}";
    }
    std::string Config() const { return (m_home.Path() / "config").string(); }
    std::string Cache() const { return (m_home.Path() / "cache").string(); }
    std::string Card() const { return m_home.File("card"); }

private:
    TempDir m_home;
};

// Points XDG_CONFIG_HOME and XDG_CACHE_HOME at a CardHome while alive.
class UsingHome {
public:
    explicit UsingHome(const CardHome& home) {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const char* value = std::getenv(name);
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        ::setenv("XDG_CONFIG_HOME", home.Config().c_str(), 1);
        ::setenv("XDG_CACHE_HOME", home.Cache().c_str(), 1);
    }
    ~UsingHome() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

FakeRelease CardRelease(const std::string& card, std::optional<std::string> digest = {}) {
    FakeRelease release{"v2.3.1", false, false, {}};
    release.assets.push_back({"mayhem_v2.3.1_FIRMWARE.zip", "firmware", {}, {}, {}});
    release.assets.push_back({kCardAsset, card, std::move(digest), {}, {}});
    return release;
}

const std::string kTwoFiles = MakeZip({{"APPS/a.ppma", "app"}, {"FREQMAN/list.txt", "f=1"}});

struct SdcardCase {
    const char* name;
    std::vector<std::string> args;  // after "sdcard"; "@card" is the card folder
    bool make_card;                 // the folder exists
    std::string archive;
    std::optional<std::string> digest;  // as in FakeAsset
    int code;
    const char* out;  // part of stdout; null: empty
    const char* err;  // part of stderr; null: not looked at
    bool asked;       // the API was asked
};

void PrintTo(const SdcardCase& c, std::ostream* out) { *out << c.name; }

class CliSdcard : public ::testing::TestWithParam<SdcardCase> {};

TEST_P(CliSdcard, SaysWhatItDidAndExitsWithItsCode) {
    const SdcardCase& c = GetParam();
    ReleasesApi api;
    api.Publish(CardRelease(c.archive, c.digest));
    CardHome home(api.Base());
    UsingHome using_home(home);
    if (c.make_card) fs::create_directory(home.Card());
    std::vector<std::string> args{"sdcard"};
    for (const std::string& arg : c.args) args.push_back(arg == "@card" ? home.Card() : arg);

    const CliResult result = RunCli(args);

    EXPECT_EQ(result.code, c.code) << result.err;
    if (c.out != nullptr) {
        EXPECT_THAT(result.out, HasSubstr(c.out));
    } else {
        EXPECT_EQ(result.out, "");
    }
    if (c.err != nullptr) {
        EXPECT_THAT(result.err, HasSubstr(c.err));
    }
    EXPECT_EQ(api.ApiRequests().empty(), !c.asked);
    if (c.code != 0 && c.make_card) {
        EXPECT_TRUE(fs::is_empty(home.Card()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliSdcard,
    ::testing::Values(
        SdcardCase{"PutsTheCardIntoTheFolder", {"mayhem-stable", "--to", "@card"}, true, kTwoFiles, {}, 0,
                   ": 2 new, 0 updated, 0 unchanged, 0 skipped (" "mayhem_v2.3.1_COPY_TO_SDCARD.zip, v2.3.1).",
                   "not FAT or exFAT: a PortaPack reads only a FAT32 card (going on)", true},
        SdcardCase{"RowByItsIndex", {"3", "--to", "@card"}, true, kTwoFiles, {}, 0, "2 new", nullptr, true},
        SdcardCase{"NamesTheSkippedEntries", {"Mayhem (stable)", "--to", "@card"}, true,
                   MakeZip({{"APPS/a.ppma", "app"}, {"../escape.txt", "x"}, {"FREQMAN/a<b.txt", "y"}}), {}, 0,
                   "1 new, 0 updated, 0 unchanged, 2 skipped",
                   "skipped \"FREQMAN/a<b.txt\": a name that FAT cannot hold", true},
        SdcardCase{"RowWithoutACard", {"havoc/master", "--to", "@card"}, true, kTwoFiles, {}, 1, nullptr,
                   "row \"havoc/master\" has no SD card archive", false},
        SdcardCase{"UnknownRow", {"mayhem-weekly", "--to", "@card"}, true, kTwoFiles, {}, 1, nullptr,
                   "unknown row \"mayhem-weekly\"", false},
        SdcardCase{"NoFolderGiven", {"mayhem-stable"}, true, kTwoFiles, {}, 1, nullptr,
                   "sdcard needs --to DIR", false},
        SdcardCase{"FolderMissing", {"mayhem-stable", "--to", "@card"}, false, kTwoFiles, {}, 5, nullptr,
                   "No such file or directory", false},
        SdcardCase{"NoDigest", {"mayhem-stable", "--to", "@card"}, true, kTwoFiles, "", 3, nullptr,
                   "the release publishes no SHA-256 digest for mayhem_v2.3.1_COPY_TO_SDCARD.zip", true},
        SdcardCase{"WrongDigest", {"mayhem-stable", "--to", "@card"}, true, kTwoFiles,
                   "sha256:" + std::string(64, 'a'), 3, nullptr, "differs from the release's digest", true},
        SdcardCase{"NotAZip", {"mayhem-stable", "--to", "@card"}, true, "<html>no zip</html>", {}, 3, nullptr,
                   "does not read as a zip archive", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliSdcardAgain, SecondRunFetchesNothingAndWritesNothing) {
    ReleasesApi api;
    api.Publish(CardRelease(kTwoFiles));
    CardHome home(api.Base());
    UsingHome using_home(home);
    fs::create_directory(home.Card());
    ASSERT_EQ(RunCli({"sdcard", "mayhem-stable", "--to", home.Card()}).code, 0);
    const auto written = fs::last_write_time(home.Card() + "/APPS/a.ppma");

    const CliResult again = RunCli({"sdcard", "mayhem-stable", "--to", home.Card(), "--quiet"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(again.out, "");
    const CliResult third = RunCli({"sdcard", "mayhem-stable", "--to", home.Card()});
    EXPECT_THAT(third.out, HasSubstr(": 0 new, 0 updated, 2 unchanged, 0 skipped"));
    EXPECT_EQ(api.ByteRequests(), 1u);
    EXPECT_EQ(fs::last_write_time(home.Card() + "/APPS/a.ppma"), written);
}

// The API out of reach: the card last fetched is used, and that is said.
TEST(CliSdcardAgain, CachedCardWhenTheApiFails) {
    ReleasesApi api;
    api.Publish(CardRelease(kTwoFiles));
    CardHome home(api.Base());
    UsingHome using_home(home);
    fs::create_directory(home.Card());
    ASSERT_EQ(RunCli({"sdcard", "mayhem-stable", "--to", home.Card()}).code, 0);
    api.FailWith(502);
    const CliResult result = RunCli({"sdcard", "mayhem-stable", "--to", home.Card()});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("the Releases API could not be used"));
    EXPECT_THAT(result.err, HasSubstr("502 Bad Gateway"));
    EXPECT_THAT(result.err, HasSubstr("; using the cached release v2.3.1 of mayhem-stable, last checked 20"));
    EXPECT_THAT(result.out, HasSubstr("2 unchanged"));
}

std::string Executable() { return std::string(CLI_BINARY_DIR) + "/vantrel-cli"; }

// A hidden file of the cache with bytes in it: a download under way.
bool DownloadUnderWay(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && fs::file_size(entry.path(), error) > 0) return true;
    }
    return false;
}

class CliSdcardSignal : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { m_release = true; }
    std::atomic<bool> m_release{false};
};

// The card's bytes: the first 64 KiB at once, then nothing until the test ends.
TEST_P(CliSdcardSignal, DuringTheDownloadLeavesTheFolderUntouched) {
    HttpServer stalling;
    stalling.Handle("/card.zip", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1 << 20, "application/zip",
                                      [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset == 0) {
                                              const std::string part(65536, 'x');
                                              sink.write(part.data(), part.size());
                                              return true;
                                          }
                                          for (int i = 0; i < 6000 && !m_release; ++i)
                                              std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                          return false;
                                      });
    });
    ReleasesApi api;
    FakeRelease release{"v2.3.1", false, false, {}};
    release.assets.push_back({kCardAsset, "whatever", std::string("sha256:") + std::string(64, 'b'),
                              std::uint64_t{1} << 20, stalling.Url("/card.zip")});
    api.Publish(release);
    CardHome home(api.Base());
    fs::create_directory(home.Card());
    std::ofstream(home.Card() + "/mine.txt") << "the user's own";

    RunningProgram program({Executable(), "sdcard", "mayhem-stable", "--to", home.Card()},
                           {{"XDG_CONFIG_HOME", home.Config()}, {"XDG_CACHE_HOME", home.Cache()}});
    ASSERT_TRUE(program.Started());
    const fs::path cache = fs::path(home.Cache()) / "vantrel/mayhem-stable";
    ASSERT_TRUE(program.WaitUntil([&] { return DownloadUnderWay(cache); })) << program.OutputSoFar(true);
    program.Signal(GetParam());
    const auto ending = program.Wait();
    m_release = true;  // the server's handler ends before the server does

    ASSERT_TRUE(ending.exited) << "ended by signal " << ending.signal << "\n" << ending.err;
    EXPECT_EQ(ending.exit_status, 7) << ending.err;
    EXPECT_THAT(ending.err, HasSubstr("interrupted during the download; " + home.Card() + " was not touched."));
    EXPECT_EQ(ending.out, "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(home.Card())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"mine.txt"});
    EXPECT_FALSE(DownloadUnderWay(cache)) << "a temporary file was left in the cache";
}

INSTANTIATE_TEST_SUITE_P(Signals, CliSdcardSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

}  // namespace
}  // namespace vantrel::test
