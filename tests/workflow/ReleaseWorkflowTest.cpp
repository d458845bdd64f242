// A release row's assets through the workflow: the run's settings from the
// environment, the SD card archive into a card folder from the release, and
// the texts that say why an asset could not be had.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "FileFixtures.h"
#include "KitPlatform.h"
#include "ReleaseWorkflow.h"
#include "ReleasesApi.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// Checks the settings, the card archive and the failure texts for the mayhem-stable row, which
// Stable() looks up in a static catalogue so that the returned reference stays valid. The archive
// test goes the whole way: ReleasesApi publishes a release, ReleaseCardArchive makes a source from
// the row, RunSdCard calls that source, and a shared ReleaseOutcome brings back the release or the
// failure. The text tests fill a ReleaseOutcome by hand and compare the complete sentence made
// from it.
const CatalogueRow& Stable() {
    static const Catalogue catalogue = Catalogue::BuiltIn();
    return *catalogue.Find("mayhem-stable");
}

TEST(ReleaseSettings, TakeTheApiOfTheServersTheTokenAndTheCacheFromTheEnvironment) {
    TempDir cache;
    ScopedEnv xdg("XDG_CACHE_HOME", cache.Path().string());
    ScopedEnv token("GITHUB_TOKEN", std::string("secret-token"));
    ServerSettings servers = CompiledServerSettings();
    EXPECT_EQ(servers.github_api_base, "https://api.github.com");
    // Moved away from the default, so the settings can only match if they are taken from the
    // servers passed in.
    servers.github_api_base = "https://git.example/api/v3";
    const ReleaseClientSettings settings = ReleaseSettingsFor(servers);
    EXPECT_EQ(settings.api_base, "https://git.example/api/v3");
    EXPECT_EQ(settings.token, "secret-token");
    // Windows names the cache folder through its Known Folders instead.
    if (UserFoldersFollowXdg()) {
        EXPECT_EQ(settings.cache_folder, (cache.Path() / "vantrel").string());
    }
    // rfind with position 0 tests for a prefix; what follows the slash is left open.
    EXPECT_EQ(settings.user_agent.rfind("vantrel/", 0), 0u);

    // With the variable unset the token is an empty string, not an error. The settings are built
    // again because the earlier ones keep the token they were given.
    ScopedEnv noToken("GITHUB_TOKEN", std::nullopt);
    EXPECT_EQ(ReleaseSettingsFor(servers).token, "");
}

TEST(ReleaseSiteName, NamesTheRepositoryOnItsHost) {
    ServerSettings servers = CompiledServerSettings();
    EXPECT_EQ(ReleaseSiteName(Stable(), servers), "github.com/portapack-mayhem/mayhem-firmware");
    servers.github_api_base = "https://git.example:8443/api/v3";
    EXPECT_EQ(ReleaseSiteName(Stable(), servers), "git.example/portapack-mayhem/mayhem-firmware");
}

// The card archive of the release goes into the folder, and the outcome
// names the release it came from.
TEST(ReleaseCardArchive, PutsTheReleasesCardIntoTheFolder) {
    TempDir work;
    // Keeps the release cache inside the temporary folder wherever the user folders follow XDG, so
    // that no earlier run's cache can answer for the server.
    ScopedEnv xdg("XDG_CACHE_HOME", work.File("cache"));
    ReleasesApi api;
    FakeRelease release{"v2.3.1", false, false, {}};
    // The firmware archive comes first in the list, so taking the first asset instead of the card
    // archive would fail the test.
    release.assets.push_back({"mayhem_v2.3.1_FIRMWARE.zip", MakeZip({{"a.bin", "x"}}), {}, {}, {}});
    release.assets.push_back(
        {"mayhem_v2.3.1_COPY_TO_SDCARD.zip", MakeZip({{"APPS/a.ppma", "app"}}), {}, {}, {}});
    api.Publish(release);
    ServerSettings servers = CompiledServerSettings();
    servers.github_api_base = api.Base();
    const std::string folder = work.File("card");
    fs::create_directory(folder);

    // Shared between this test and the source stored in the request. It is filled while RunSdCard
    // runs, so it has to be read after that call.
    auto fetched = std::make_shared<ReleaseOutcome>();
    SdCardRequest request;
    request.folder = folder;
    request.archive = ReleaseCardArchive(Stable(), servers, fetched);
    const SdCardRunOutcome outcome = RunSdCard(request);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(ReadText(folder + "/APPS/a.ppma"), "app");
    EXPECT_EQ(fetched->release.tag, "v2.3.1");
    EXPECT_EQ(fetched->release.asset.name, "mayhem_v2.3.1_COPY_TO_SDCARD.zip");

    // A release whose card archive has no digest gives none, and says why.
    api.Clear();
    release.tag = "v2.3.2";
    // Replaces the card archive at index 1 and leaves the firmware archive in place. The request
    // is used again unchanged: its source must ask the API anew, since the expected text names the
    // v2.3.2 file.
    release.assets[1] = {"mayhem_v2.3.2_COPY_TO_SDCARD.zip", "card", std::string{}, {}, {}};
    api.Publish(release);
    const SdCardRunOutcome refused = RunSdCard(request);
    EXPECT_TRUE(refused.archive_failed);
    EXPECT_EQ(ReleaseFailureText(Stable(), *fetched),
              "the release publishes no SHA-256 digest for mayhem_v2.3.2_COPY_TO_SDCARD.zip");
}

struct TextCase {
    const char* name;
    ReleaseOutcome outcome;
    const char* text;
};

// Builds an outcome with the host and asset name that the texts mention. fill runs last, so a case
// can add to these values or replace them; it is a plain function pointer, so the lambdas passed
// to it cannot capture.
ReleaseOutcome Failed(ReleaseFailure failure, void (*fill)(ReleaseOutcome&) = nullptr) {
    ReleaseOutcome outcome;
    outcome.failure = failure;
    outcome.host = "api.example";
    outcome.asset_name = "mayhem_v2.3.1_FIRMWARE.zip";
    if (fill) fill(outcome);
    return outcome;
}

class FailureText : public ::testing::TestWithParam<TextCase> {};

TEST_P(FailureText, NamesTheCause) {
    EXPECT_EQ(ReleaseFailureText(Stable(), GetParam().outcome), GetParam().text);
}

// The reset time 1798725600 is ten hours before the start of 2027 in UTC, which gives the
// 2026-12-31 14:00 in the text.
INSTANTIATE_TEST_SUITE_P(
    Release, FailureText,
    ::testing::Values(
        TextCase{"NoDigest", Failed(ReleaseFailure::NoDigest),
                 "the release publishes no SHA-256 digest for mayhem_v2.3.1_FIRMWARE.zip"},
        TextCase{"RateLimit",
                 Failed(ReleaseFailure::RateLimited,
                        [](ReleaseOutcome& o) { o.rate_limit_reset = 1798725600; }),
                 "the GitHub API rate limit was reached; it resets at 2026-12-31 14:00 UTC. Set "
                 "GITHUB_TOKEN to a token of your own for a higher limit"},
        TextCase{"DigestMismatch",
                 Failed(ReleaseFailure::DigestMismatch,
                        [](ReleaseOutcome& o) {
                            // Two different values show a swap: the computed digest belongs in the
                            // first parentheses and the release's in the last.
                            o.expected_sha256 = "aa";
                            o.computed_sha256 = "bb";
                        }),
                 "the SHA-256 of mayhem_v2.3.1_FIRMWARE.zip (bb) differs from the release's "
                 "digest (aa)"},
        TextCase{"ServerError",
                 Failed(ReleaseFailure::ApiStatus, [](ReleaseOutcome& o) { o.http_status = 500; }),
                 "the Releases API at api.example answered 500 Internal Server Error for "
                 "portapack-mayhem/mayhem-firmware"},
        TextCase{"Unreachable",
                 Failed(ReleaseFailure::ApiTransfer,
                        [](ReleaseOutcome& o) {
                            o.curl_code = 7;
                            // ESC [2J would clear a terminal. The text comes from outside the
                            // program, so the escape byte has to be printed as \x1B and not sent
                            // through.
                            o.curl_text = "Failed to connect\x1b[2J";
                        }),
                 "cannot reach the Releases API at api.example: Failed to connect\\x1B[2J (libcurl "
                 "error 7)"},
        TextCase{"ServerTextWithC1AndBrokenUtf8",
                 Failed(ReleaseFailure::ApiTransfer,
                        [](ReleaseOutcome& o) {
                            o.curl_code = 7;
                            // C2 9B is valid UTF-8 for a C1 control that terminals may treat like
                            // ESC [, FF is never valid in UTF-8, and 7F is DEL; each byte must
                            // come out as a visible \x escape. The literal is split because a hex
                            // escape takes in every hex digit that follows, so the 2 would
                            // otherwise join \x9B.
                            o.curl_text = "refused\xC2\x9B" "2J \xff\x7f";
                        }),
                 "cannot reach the Releases API at api.example: refused\\xC2\\x9B2J \\xFF\\x7F "
                 "(libcurl error 7)"},
        TextCase{"NoStableRelease", Failed(ReleaseFailure::NoRelease),
                 "portapack-mayhem/mayhem-firmware has no latest (stable) release"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FromCacheText, NamesTheVersionAndWhenItWasChecked) {
    ReleaseOutcome outcome;
    outcome.from_cache = true;
    // For a cached release the reason is in api_failure, and failure keeps its default. The
    // sentence for that reason is set in parentheses inside the longer text.
    outcome.api_failure = ReleaseFailure::ApiStatus;
    outcome.http_status = 503;
    outcome.host = "api.github.com";
    outcome.release.tag = "v2.3.1";
    outcome.release.checked_at = 1798725600;
    EXPECT_EQ(ReleaseFromCacheText(Stable(), outcome),
              "the Releases API could not be used (the Releases API at api.github.com answered 503 "
              "Service Unavailable for portapack-mayhem/mayhem-firmware); using the cached release "
              "v2.3.1 of mayhem-stable, last checked 2026-12-31 14:00 UTC");
    // The API failure is still set here, so from_cache alone decides whether there is a text.
    outcome.from_cache = false;
    EXPECT_EQ(ReleaseFromCacheText(Stable(), outcome), "");
}

}  // namespace
}  // namespace vantrel::test
