// Release rows from the command line, against a loopback imitation of the
// Releases API and the simulated HackRF: flash, fetch and list of
// mayhem-stable and mayhem-nightly, what each refusal says and exits with,
// the cached release standing in, and where the token goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "DfuFixtures.h"
#include "FileFixtures.h"
#include "FirmwareImages.h"
#include "ReleasesApi.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The two zip layouts Mayhem has published: one image for every HackRF One
// with the DFU file under utils/ (2025), and one image per device under
// firmware/ (2026).
enum class Layout { Single, PerDevice };

// Every instance starts as a complete good set, which a test can damage field by field. The images
// are built with different last arguments, so the flash contents reveal which of them was written.
struct Images {
    Bytes hackrf_one = MayhemImage("v2.3.1", 1);
    // 0x10 is the same platform value that AddHackrf gives a simulated board with id 5, which is
    // what makes this image fit that board.
    Bytes hackrf_pro = FirmwareImage({kImageFlashSize, 0x10u, "v2.3.1", true, 0, 2});
    // The RAM firmware of each family, as the HackRF releases build it.
    Bytes dfu_one = hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12));
    Bytes dfu_pro = hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(30000, 13));
};

// The entry names matter: the command finds images and DFU files by them, and several tests expect
// them in the output. The single layout leaves out hackrf_pro and dfu_pro, which gives the tests a
// release with nothing for the Pro.
std::string FirmwareZip(Layout layout, const Images& images) {
    if (layout == Layout::Single)
        return MakeZip({{"portapack-mayhem-firmware.bin", Text(images.hackrf_one)},
                        {"utils/hackrf_one_usb.dfu", Text(images.dfu_one)},
                        {"README.txt", "read me"}});
    // The portarf entry is no firmware at all, so a run that picked it for a HackRF could not end
    // in success.
    return MakeZip({{"firmware/firmware_hackrf.bin", Text(images.hackrf_one)},
                    {"firmware/firmware_portarf.bin", "another device"},
                    {"firmware/firmware_hpro.bin", Text(images.hackrf_pro)},
                    {"utils/hackrf_one_usb.dfu", Text(images.dfu_one)},
                    {"utils/hackrf_usb_hpro.dfu", Text(images.dfu_pro)}});
}

// The order of the assets is relied on: tests spoil the firmware zip as assets[1], after the SD
// card archive at index 0. The digest is left unset here, and such a release passes the digest
// check; a test assigns an empty string to it to publish none.
FakeRelease Release(const std::string& tag, const std::string& zip, bool prerelease = false) {
    FakeRelease release{tag, prerelease, false, {}};
    release.assets.push_back({"mayhem_" + tag + "_COPY_TO_SDCARD.zip", "card", {}, {}, {}});
    release.assets.push_back({"mayhem_" + tag + "_FIRMWARE.zip", zip, {}, {}, {}});
    return release;
}

// Gives each test its own cache, configuration and API server, so no release resolved in one test
// or on the developer's machine can stand in for another. Tests publish releases and attach a
// HackRF first, then run the command through Cli.
class CliReleaseRow : public DeviceTest {
protected:
    // The global options go in front of the subcommand. args is taken by value because it is
    // edited here, so a caller's own vector stays as it was.
    CliResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", m_dir.Path().string(), "--github-api", m_api.Base()});
        return RunCli(args);
    }
    // Attaches one simulated board and remembers its flash for later comparison. Ids 4 and 5 need
    // a further field set to pass for an R9 and a HackRF Pro; other ids keep the defaults.
    void AddHackrf(std::uint8_t board_id = 2) {
        hackrf_sim::DeviceConfig config;
        config.board_id = board_id;
        if (board_id == 4) config.board_rev = 0x84;
        if (board_id == 5) config.supported_platforms = 0x10;
        // Random contents rather than erased flash, so even an erase with no write after it shows
        // up as a difference from m_before.
        config.flash = RandomBytes(hackrf_sim::kFlashSize, 5);
        m_before = config.flash;
        hackrf_sim::AddDevice(config);
    }
    // Reads the first device, so it suits tests that attach a single HackRF.
    Bytes Flash() const { return hackrf_sim::Flash(0); }

    // Must be declared before the variables below, whose initialisers build paths inside it;
    // members are also destroyed in reverse order, so the directory outlasts them.
    TempDir m_home;
    ScopedEnv m_cache{"XDG_CACHE_HOME", m_home.File("cache")};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.File("config")};
    // Unsets any token of the developer's environment, which would otherwise go out with the
    // requests. The token test sets its own on top of this for its duration.
    ScopedEnv m_token{"GITHUB_TOKEN", std::nullopt};
    ReleasesApi m_api;
    Images m_images;
    // Empty until AddHackrf has run, so a comparison against it is meaningful only after that
    // call.
    Bytes m_before;
};

struct FlashCase {
    const char* name;
    const char* row;  // as given on the command line
    Layout layout;
    std::uint8_t board_id;
    bool pro_image;   // the HackRF Pro's image is the one flashed
};

class FlashRelease : public CliReleaseRow, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashRelease, FlashesTheBoardsImageAndNamesItsVersion) {
    const FlashCase& c = GetParam();
    // The release must be published before the run, which resolves the row through the API server.
    m_api.Publish(Release("v2.3.1", FirmwareZip(c.layout, m_images)));
    AddHackrf(c.board_id);
    const CliResult result = Cli({"flash", c.row});
    EXPECT_EQ(result.code, 0) << result.err;
    // The same wording is expected for every board, the HackRF Pro included.
    EXPECT_THAT(result.out, HasSubstr("HackRF One Status: ok.\n"));
    EXPECT_THAT(result.out, HasSubstr("Status: All Done. v2.3.1\n"));
    // Compares the flash itself, so a wrong image fails here even when the run reports success and
    // names the right version.
    EXPECT_EQ(Flash(), FlashHolding(c.pro_image ? m_images.hackrf_pro : m_images.hackrf_one));
}

// The id, the index 3 and the label all name the same row, and each has a case. The R9 takes the
// HackRF One's image; only the Pro with the per-device layout gets its own.
INSTANTIATE_TEST_SUITE_P(
    Release, FlashRelease,
    ::testing::Values(FlashCase{"ByIdSingleImage", "mayhem-stable", Layout::Single, 2, false},
                      FlashCase{"ByIndexOnAnR9", "3", Layout::Single, 4, false},
                      FlashCase{"ByLabelPerDevice", "Mayhem (stable)", Layout::PerDevice, 2, false},
                      FlashCase{"HackrfProPerDevice", "mayhem-stable", Layout::PerDevice, 5, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the release or its image is refused for: the exit code, the words,
// no file in the cache, and a flash as it was.
struct RefusalCase {
    const char* name;
    // Receives both the release and the images, so one case can spoil the published metadata and
    // another the contents; a case that relies on the board alone leaves both untouched.
    std::function<void(FakeRelease&, Images&)> spoil;
    std::uint8_t board_id;
    int code;
    const char* cause;
};

class RefusedRelease : public CliReleaseRow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedRelease, TouchesNoFlash) {
    const RefusalCase& c = GetParam();
    Images images;
    // The zip starts out empty because it has to be built from the images after they have been
    // spoiled.
    FakeRelease release = Release("v2.3.1", "");
    c.spoil(release, images);
    // Built only now, so damage done to an image ends up inside an intact zip. BrokenChecksum, for
    // example, flips a bit of byte 5000 of the image, yet the download itself matches its digest
    // and the refusal comes from the image check. A case that supplies its own zip bytes keeps
    // them.
    if (release.assets[1].bytes.empty()) release.assets[1].bytes = FirmwareZip(Layout::Single, images);
    m_api.Publish(release);
    AddHackrf(c.board_id);
    const CliResult result = Cli({"flash", "mayhem-stable"});
    EXPECT_EQ(result.code, c.code) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.cause));
    EXPECT_EQ(Flash(), m_before);
    // Equal contents alone would not exclude an erase followed by a rewrite of the old data, so
    // the record of requests is checked too.
    EXPECT_THAT(RequestLines(), Not(::testing::Contains("erase")));
}

// Faults of the release's digest end with 3, faults of the image or a missing image with 4.
// WrongDigest uses a digest of the proper form, 64 hex digits after the prefix, so the comparison
// fails and not the parsing. The last two cases spoil nothing: the board id alone causes the
// refusal.
INSTANTIATE_TEST_SUITE_P(
    Release, RefusedRelease,
    ::testing::Values(
        RefusalCase{"NoDigest", [](FakeRelease& r, Images&) { r.assets[1].digest = ""; }, 2, 3,
                    "the release publishes no SHA-256 digest for mayhem_v2.3.1_FIRMWARE.zip"},
        RefusalCase{"WrongDigest",
                    [](FakeRelease& r, Images&) { r.assets[1].digest = "sha256:" + std::string(64, '0'); },
                    2, 3, "differs from the release's digest"},
        RefusalCase{"BrokenChecksum", [](FakeRelease&, Images& i) { i.hackrf_one[5000] ^= 1; }, 2, 4,
                    "the image's checksum is wrong: the file is damaged (portapack-mayhem-firmware.bin"},
        RefusalCase{"LegacyImage",
                    [](FakeRelease&, Images& i) { i.hackrf_one = FirmwareImage({0x10000, {}, "", false, 0, 3}); },
                    2, 4, "has no HACKRFFW block"},
        RefusalCase{"NoImageForThePro", [](FakeRelease&, Images&) {}, 5, 4,
                    "holds no image for the hackrf-pro"},
        RefusalCase{"UnservedBoard", [](FakeRelease&, Images&) {}, 1, 4,
                    "has no image for this board (id 1)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Offline or rationed, the last resolved release stands in, and says so;
// with nothing cached the run ends with the cause.
TEST_F(CliReleaseRow, CachedReleaseStandsInWhenTheApiFails) {
    // The reset time is in Unix seconds: 1798725600 is 20818 days and 50400 seconds after the
    // epoch, which is 14:00 UTC on 2026-12-31, the time expected in the message.
    m_api.RateLimit(1798725600);
    AddHackrf();
    CliResult result = Cli({"flash", "mayhem-stable"});
    EXPECT_EQ(result.code, 3);
    EXPECT_THAT(result.err, HasSubstr("the GitHub API rate limit was reached; it resets at "
                                      "2026-12-31 14:00 UTC. Set GITHUB_TOKEN"));
    EXPECT_EQ(Flash(), m_before);

    // Zero makes the API answer normally again, which also ends the rate limit set above.
    m_api.FailWith(0);
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::Single, m_images)));
    // Fills the cache that the next run depends on, hence ASSERT: without it the later checks
    // would test nothing.
    ASSERT_EQ(Cli({"fetch", "mayhem-stable"}).code, 0);
    m_api.FailWith(500);
    result = Cli({"flash", "mayhem-stable"});
    EXPECT_EQ(result.code, 0) << result.err;
    // Success does not silence the problem: stderr must name both the API's answer and the cached
    // version used in its place.
    EXPECT_THAT(result.err, HasSubstr("answered 500 Internal Server Error"));
    EXPECT_THAT(result.err, HasSubstr("using the cached release v2.3.1 of mayhem-stable, last checked "));
    EXPECT_THAT(result.out, HasSubstr("Status: All Done. v2.3.1\n"));
}

TEST_F(CliReleaseRow, UnchangedReleaseIsNotDownloadedAgain) {
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::Single, m_images)));
    AddHackrf();
    ASSERT_EQ(Cli({"flash", "mayhem-stable"}).code, 0);
    ASSERT_EQ(Cli({"flash", "mayhem-stable"}).code, 0);
    // One download serves both runs, but the second still asks the API and is told that nothing
    // has changed. A cache used without asking would give no such answer and fail the second
    // count.
    EXPECT_EQ(m_api.ByteRequests(), 1u);
    EXPECT_EQ(m_api.NotModifiedAnswers(), 1u);
}

// recover takes the RAM firmware from the release: the HackRF One's unless
// --board says otherwise, since DFU mode cannot tell the boards apart; the
// board that comes up chooses the image.
struct RecoverCase {
    const char* name;
    Layout layout;
    std::vector<std::string> extra;  // after `recover mayhem-stable`
    std::uint8_t board_id;           // of the HackRF that comes up
    const char* loaded;              // the line that names the DFU file
    bool pro_image;
};

// Goes through both choices of a recovery from a release: the DFU file is picked before the load,
// from --board or its default, and the image after it, from the board that came up.
class RecoverRelease : public CliReleaseRow, public ::testing::WithParamInterface<RecoverCase> {};

TEST_P(RecoverRelease, LoadsTheReleasesDfuFileThenFlashesTheBoardsImage) {
    const RecoverCase& c = GetParam();
    m_api.Publish(Release("v2.3.1", FirmwareZip(c.layout, m_images)));
    // The HackRF that the RAM firmware brings up is this board.
    hackrf_sim::DeviceConfig held = HeldInDfuMode();
    held.board_id = c.board_id;
    // Matches the platform value of the Pro's image, as AddHackrf does; this test builds its own
    // device because it has to start in DFU mode.
    if (c.board_id == 5) held.supported_platforms = 0x10;
    hackrf_sim::AddDevice(held);
    std::vector<std::string> args{"recover", "mayhem-stable"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliResult result = Cli(args);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("mayhem_v2.3.1_FIRMWARE.zip of mayhem-stable is current: v2.3.1.\n"));
    EXPECT_THAT(result.out, HasSubstr(c.loaded));
    EXPECT_THAT(result.out, HasSubstr("Status: All Done. v2.3.1\n"));
    // Depends on the simulated board's id and not on the --board option, so an image chosen from
    // the option alone would fail the cases where the two could differ.
    EXPECT_EQ(hackrf_sim::Flash(0), FlashHolding(c.pro_image ? m_images.hackrf_pro : m_images.hackrf_one));
}

// The expected lines end at the opening bracket, which leaves the size open. The R9 case gives no
// --board: it loads the HackRF One's DFU file from a release that also holds the Pro's, and then
// takes the HackRF One's image.
INSTANTIATE_TEST_SUITE_P(
    Release, RecoverRelease,
    ::testing::Values(
        RecoverCase{"HackrfOneByDefault", Layout::Single, {}, 2,
                    "Loading utils/hackrf_one_usb.dfu from mayhem_v2.3.1_FIRMWARE.zip (", false},
        RecoverCase{"BoardPicksTheProsDfuFile", Layout::PerDevice, {"--board", "hackrf-pro"}, 5,
                    "Loading utils/hackrf_usb_hpro.dfu from mayhem_v2.3.1_FIRMWARE.zip (", true},
        RecoverCase{"AnR9ComesUpFromTheOnesDfuFile", Layout::PerDevice, {}, 4,
                    "Loading utils/hackrf_one_usb.dfu from mayhem_v2.3.1_FIRMWARE.zip (", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliReleaseRow, RecoverRefusesWhatItCannotLoad) {
    hackrf_sim::AddDevice(HeldInDfuMode());
    // Taken after the device is attached and before any run, so the final comparison covers both
    // refused runs.
    const Bytes before = hackrf_sim::Flash(0);
    // The single-image layout has no DFU file for the Pro.
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::Single, m_images)));
    CliResult result = Cli({"recover", "mayhem-stable", "--board", "hackrf-pro"});
    // Code 10 is the one that the help text gives for a refused DFU file; a release without a
    // digest ends with 3 instead, as it does for flash.
    EXPECT_EQ(result.code, 10);
    EXPECT_THAT(result.err, HasSubstr("mayhem_v2.3.1_FIRMWARE.zip holds no DFU file for the hackrf-pro"));
    // A release without a digest sends nothing either.
    m_api.Clear();
    // The new tag sets it apart from v2.3.1, which the run above has already resolved.
    FakeRelease undigested = Release("v2.3.2", FirmwareZip(Layout::Single, m_images));
    undigested.assets[1].digest = "";
    m_api.Publish(undigested);
    result = Cli({"recover", "mayhem-stable"});
    EXPECT_EQ(result.code, 3);
    EXPECT_THAT(result.err, HasSubstr("the release publishes no SHA-256 digest"));
    EXPECT_TRUE(hackrf_sim::DfuRequests().empty() ||
                std::none_of(hackrf_sim::DfuRequests().begin(), hackrf_sim::DfuRequests().end(),
                             [](const auto& r) { return r.request == hackrf_sim::kDfuDnload; }));
    EXPECT_EQ(hackrf_sim::Flash(0), before);

    // Rows 0-2 have no release to take a DFU file from; --board is for release rows.
    EXPECT_EQ(Cli({"recover", "0"}).code, 1);
    EXPECT_THAT(Cli({"recover", "0"}).err, HasSubstr("recover needs --dfu-image FILE"));
    // An unknown board name is a usage error, the same code as the missing DFU file above.
    EXPECT_EQ(Cli({"recover", "mayhem-stable", "--board", "jawbreaker"}).code, 1);
}

// Without a HackRF, fetch checks the image of each family the row names.
TEST_F(CliReleaseRow, FetchWithoutAHackrfChecksEveryFamilysImage) {
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::PerDevice, m_images)));
    const CliResult result = Cli({"fetch", "mayhem-stable"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("mayhem_v2.3.1_FIRMWARE.zip of mayhem-stable is downloaded: v2.3.1, SHA-256 "));
    // The line names the entry chosen inside the zip and the version read for it, so picking the
    // wrong entry for a family fails here.
    EXPECT_THAT(result.out, HasSubstr("  hackrf-one: firmware/firmware_hackrf.bin (version v2.3.1) passes its checks.\n"));
    EXPECT_THAT(result.out, HasSubstr("  hackrf-pro: firmware/firmware_hpro.bin (version v2.3.1) passes its checks.\n"));
    // The single-image layout has nothing for the Pro, which is no fault of
    // the release; a damaged image is.
    m_api.Clear();
    m_api.Publish(Release("v2.3.2", FirmwareZip(Layout::Single, m_images)));
    const CliResult single = Cli({"fetch", "mayhem-stable"});
    EXPECT_EQ(single.code, 0) << single.err;
    // A family without an image is only noted on stdout, and the exit code stays 0 because the
    // other family's image is good.
    EXPECT_THAT(single.out, HasSubstr("  hackrf-pro: this release has no image for it.\n"));
    Images damaged;
    // Flips one bit before the zip is made, so the download is intact and only the image's own
    // checksum is wrong.
    damaged.hackrf_one[100] ^= 0x40;
    // Published beside v2.3.2 without clearing it, so the stable row has to move on to this
    // release for the run to fail.
    m_api.Publish(Release("v2.3.3", FirmwareZip(Layout::Single, damaged)));
    const CliResult refused = Cli({"fetch", "mayhem-stable"});
    EXPECT_EQ(refused.code, 4);
    EXPECT_THAT(refused.err, HasSubstr("the image's checksum is wrong"));
    // When the run fails, the missing Pro image is reported on stderr along with the damaged one.
    EXPECT_THAT(refused.err, HasSubstr("holds no image for the hackrf-pro"));
}

TEST_F(CliReleaseRow, ListShowsTheVersionLastResolvedWithoutAsking) {
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::Single, m_images)));
    // The last argument marks it as a prerelease, which is what the nightly row follows; the
    // stable row must not pick it.
    m_api.Publish(Release("nightly-tag-2026-12-30", FirmwareZip(Layout::Single, m_images), true));
    CliResult result = Cli({"list"});
    ASSERT_EQ(result.code, 0) << result.err;
    std::vector<std::string> lines = Lines(result.out);
    // One line for each built-in row, 0 to 4, so lines[n] below is row n. ASSERT guards those
    // index accesses.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[3], ::testing::StartsWith("3  Mayhem (stable)"));
    EXPECT_THAT(lines[3], HasSubstr("127.0.0.1/portapack-mayhem/mayhem-firmware"));
    EXPECT_THAT(lines[3], HasSubstr("mayhem-stable"));
    EXPECT_THAT(lines[3], HasSubstr("not fetched yet"));
    EXPECT_THAT(lines[4], HasSubstr("mayhem-nightly"));
    // A plain list works from the cache alone, even when the cache holds nothing yet.
    EXPECT_TRUE(m_api.ApiRequests().empty());

    ASSERT_EQ(Cli({"fetch", "mayhem-nightly"}).code, 0);
    // Counted after the fetch, so the later comparisons measure only what the list runs ask.
    const std::size_t asked = m_api.ApiRequests().size();
    lines = Lines(Cli({"list"}).out);
    // Fetching one row must leave the other unresolved, although both come from the same
    // repository.
    EXPECT_THAT(lines[3], HasSubstr("not fetched yet"));
    EXPECT_THAT(lines[4], HasSubstr("nightly-tag-2026-12-30 of "));
    EXPECT_THAT(lines[4], HasSubstr(", checked "));
    EXPECT_EQ(m_api.ApiRequests().size(), asked);

    result = Cli({"list", "--refresh"});
    EXPECT_EQ(result.code, 0) << result.err;
    // The stable row has not been fetched here, so its version can only come from the refresh.
    EXPECT_THAT(Lines(result.out)[3], HasSubstr("v2.3.1 of "));
    EXPECT_GT(m_api.ApiRequests().size(), asked);
}

// The token goes to the API alone and is never shown.
TEST_F(CliReleaseRow, TokenGoesToTheApiOnly) {
    // Replaces the unset variable of the fixture until the end of this test.
    ScopedEnv token("GITHUB_TOKEN", std::string("ghp_secret123"));
    // Adds a run that fails before the one that succeeds, so files left behind by either are
    // covered by the scan at the end.
    m_api.FailWith(503);
    CliResult result = Cli({"fetch", "mayhem-stable"});
    EXPECT_EQ(result.code, 3);
    m_api.FailWith(0);
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::Single, m_images)));
    AddHackrf();
    result = Cli({"flash", "mayhem-stable"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("ghp_secret123")));
    // Without this check, and the one on the downloads, an empty list would let its loop pass
    // without testing anything.
    ASSERT_FALSE(m_api.ApiRequests().empty());
    for (const SeenRequest& seen : m_api.ApiRequests())
        EXPECT_EQ(seen.Header("Authorization"), "Bearer ghp_secret123");
    ASSERT_FALSE(m_api.DownloadRequests().empty());
    // The download requests must carry no Authorization header, since a release asset may be
    // served by another host than the API.
    for (const SeenRequest& seen : m_api.DownloadRequests()) EXPECT_EQ(seen.Header("Authorization"), "");
    // m_home holds both the cache and the configuration directory, so the scan covers whatever the
    // runs stored in either of them.
    for (const auto& item : std::filesystem::recursive_directory_iterator(m_home.Path()))
        if (item.is_regular_file()) {
            EXPECT_THAT(ReadText(item.path().string()), Not(HasSubstr("ghp_secret123")));
        }
}

// A broken catalogue file is named by file, row and field; the built-in
// rows serve the run.
TEST_F(CliReleaseRow, BrokenCatalogueFileLeavesTheBuiltInRows) {
    const std::string file = m_home.File("extra.json");
    // Only the channel, "weekly", is at fault; the row is otherwise complete, so the error must
    // single out that field.
    WriteText(file, R"({"rows": [{"id": "myfork", "label": "My fork", "github": "someone/fork",
        "channel": "weekly", "asset": "fork_*_FIRMWARE.zip",
        "image": {"hackrf-one": ["fork.bin"]}}]})");
    const CliResult result = Cli({"--catalogue", file, "list"});
    // A broken row in the user's file is reported but does not stop the command, and the five
    // built-in rows are still listed.
    EXPECT_EQ(result.code, 0);
    EXPECT_THAT(result.err, HasSubstr(file));
    EXPECT_THAT(result.err, HasSubstr("(\"myfork\")"));
    EXPECT_THAT(result.err, HasSubstr("\"channel\""));
    EXPECT_EQ(Lines(result.out).size(), 5u);

    const CliResult unknown = Cli({"--catalogue", file, "flash", "myfork"});
    // The refused row cannot be named either: its id is treated as unknown, and the message offers
    // only the built-in range 0-4.
    EXPECT_EQ(unknown.code, 1);
    EXPECT_THAT(unknown.err, HasSubstr("unknown row \"myfork\": give 0-4, a label or an id"));
}

// A row of the user's file is flashed as the built-in ones are.
TEST_F(CliReleaseRow, RowOfACatalogueFileIsFlashed) {
    const std::string file = m_home.File("extra.json");
    // The raw string needs its own delimiter because the label ends in a bracket followed by a
    // quote, which would close a plain one. The asset pattern matches the firmware zip of the
    // release but not its SD card archive.
    WriteText(file, R"json({"rows": [{"id": "myfork", "label": "My fork (stable)",
        "github": "portapack-mayhem/mayhem-firmware", "channel": "stable",
        "asset": "mayhem_*_FIRMWARE.zip",
        "image": {"hackrf-one": ["portapack-mayhem-firmware.bin"]}}]})json");
    m_api.Publish(Release("v2.3.1", FirmwareZip(Layout::Single, m_images)));
    AddHackrf();
    // Rows of the file are numbered after the built-in 0 to 4, so the first of them is 5.
    const CliResult result = Cli({"--catalogue", file, "flash", "5"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(Flash(), FlashHolding(m_images.hackrf_one));
}

}  // namespace
}  // namespace vantrel::test
