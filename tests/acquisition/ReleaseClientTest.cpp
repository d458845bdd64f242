// The release client against a loopback imitation of the Releases API: which
// release a row resolves to, when it downloads, what it refuses, what it
// falls back to, and where the token goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "CurlRecorder.h"
#include "FileFixtures.h"
#include "LoopbackServers.h"
#include "ReleaseClient.h"
#include "ReleasesApi.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kRepository = "portapack-mayhem/mayhem-firmware";

CatalogueRow Row(const char* id, ReleaseChannel channel) {
    const Catalogue catalogue = Catalogue::BuiltIn();
    CatalogueRow row = *catalogue.Find(channel == ReleaseChannel::Stable ? "mayhem-stable"
                                                                         : "mayhem-nightly");
    row.id = id;
    return row;
}

const CatalogueRow kStable = Row("mayhem-stable", ReleaseChannel::Stable);
const CatalogueRow kNightly = Row("mayhem-nightly", ReleaseChannel::Nightly);

// A release with a firmware zip, an SD card zip and the update package, as
// Mayhem publishes them; the zips' bytes tell the releases apart.
FakeRelease MayhemRelease(const std::string& tag, const std::string& version, bool prerelease,
                          bool draft = false) {
    FakeRelease release{tag, prerelease, draft, {}};
    release.assets.push_back({"mayhem_" + version + "_COPY_TO_SDCARD.zip", "sd card " + tag, {}, {}, {}});
    release.assets.push_back({"mayhem_" + version + "_FIRMWARE.zip", "firmware of " + tag, {}, {}, {}});
    release.assets.push_back({"mayhem_" + version + "_OCI.ppfw.tar", "package " + tag, {}, {}, {}});
    return release;
}

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

class ReleaseClientTest : public ::testing::Test {
protected:
    ReleaseClientSettings Settings() const {
        ReleaseClientSettings settings;
        settings.api_base = m_api->Base();
        settings.cache_folder = m_cache.Path().string();
        settings.user_agent = "vantrel-test/1";
        settings.token = m_token;
        return settings;
    }
    ReleaseOutcome Fetch(const CatalogueRow& row, ReleaseAssetKind kind = ReleaseAssetKind::Firmware) {
        return ReleaseClient(Settings()).Fetch(row, kind);
    }
    std::set<std::string> CacheFiles(const CatalogueRow& row) const {
        return FilesIn(m_cache.Path() / row.id);
    }
    void PublishTypicalReleases() {
        m_api->Publish(MayhemRelease("v2.3.0", "v2.3.0", false));
        m_api->Publish(MayhemRelease("v2.3.1", "v2.3.1", false));
        m_api->Publish(MayhemRelease("nightly-tag-2026-12-30", "nightly_n_261230", true));
        // Drafts are shown only to those who may publish; neither channel takes one.
        m_api->Publish(MayhemRelease("v2.4.0", "v2.4.0", false, true));
        m_api->Publish(MayhemRelease("nightly-tag-2026-12-31", "nightly_n_261231", true, true));
    }

    TempDir m_cache;
    std::unique_ptr<ReleasesApi> m_api = std::make_unique<ReleasesApi>(kRepository);
    std::string m_token;
};

struct ChannelCase {
    const char* name;
    bool nightly;
    std::size_t page_size;  // releases per page the server gives
    const char* tag;
    const char* asset;
};

class ChannelChoice : public ReleaseClientTest, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelChoice, ResolvesTheChannelsReleaseAndCachesItsZip) {
    PublishTypicalReleases();
    // Stable releases pushed on top of the nightly, so that it is not on the first page.
    if (GetParam().page_size < 30) {
        m_api->Publish(MayhemRelease("v2.3.2", "v2.3.2", false));
        m_api->Publish(MayhemRelease("v2.3.3", "v2.3.3", false));
        m_api->LimitPageSize(GetParam().page_size);
    }
    const CatalogueRow& row = GetParam().nightly ? kNightly : kStable;
    const ReleaseOutcome outcome = Fetch(row);
    ASSERT_TRUE(outcome.Succeeded()) << static_cast<int>(outcome.failure);
    EXPECT_EQ(outcome.release.tag, GetParam().tag);
    EXPECT_EQ(outcome.release.asset.name, GetParam().asset);
    EXPECT_EQ(outcome.release.prerelease, GetParam().nightly);
    EXPECT_TRUE(outcome.downloaded);
    EXPECT_FALSE(outcome.from_cache);
    EXPECT_EQ(ReadText(outcome.archive), "firmware of " + std::string(GetParam().tag));
    EXPECT_EQ(CacheFiles(row), (std::set<std::string>{GetParam().asset, "release.json"}));
    // The service's conventions, on every API request.
    for (const SeenRequest& seen : m_api->ApiRequests()) {
        EXPECT_EQ(seen.Header("Accept"), "application/vnd.github+json");
        EXPECT_EQ(seen.Header("X-GitHub-Api-Version"), "2022-11-28");
        EXPECT_EQ(seen.Header("User-Agent"), "vantrel-test/1");
        EXPECT_EQ(seen.Header("Authorization"), "");
    }
    EXPECT_EQ(m_api->ByteRequests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    ReleaseClient, ChannelChoice,
    ::testing::Values(
        ChannelCase{"StableIsTheLatestRelease", false, 30, "v2.3.1", "mayhem_v2.3.1_FIRMWARE.zip"},
        ChannelCase{"NightlyIsTheNewestPrereleaseThatIsNoDraft", true, 30, "nightly-tag-2026-12-30",
                    "mayhem_nightly_n_261230_FIRMWARE.zip"},
        ChannelCase{"NightlyOnALaterPage", true, 2, "nightly-tag-2026-12-30",
                    "mayhem_nightly_n_261230_FIRMWARE.zip"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReleaseClientTest, NightlyFollowsThePagesOfTheList) {
    PublishTypicalReleases();
    m_api->Publish(MayhemRelease("v2.3.2", "v2.3.2", false));
    m_api->Publish(MayhemRelease("v2.3.3", "v2.3.3", false));
    m_api->LimitPageSize(2);
    ASSERT_TRUE(Fetch(kNightly).Succeeded());
    const auto seen = m_api->ApiRequests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].params.count("page"), 0u);
    EXPECT_EQ(seen[1].params.at("page"), "2");
    EXPECT_EQ(seen[2].params.at("page"), "3");
}

TEST_F(ReleaseClientTest, UnchangedReleaseIsNotDownloadedAgain) {
    PublishTypicalReleases();
    const ReleaseOutcome first = Fetch(kStable);
    ASSERT_TRUE(first.Succeeded());
    const ReleaseOutcome second = Fetch(kStable);
    ASSERT_TRUE(second.Succeeded());
    EXPECT_TRUE(second.not_modified);
    EXPECT_FALSE(second.downloaded);
    EXPECT_EQ(second.archive, first.archive);
    EXPECT_EQ(second.release.tag, "v2.3.1");
    EXPECT_EQ(m_api->ByteRequests(), 1u);
    EXPECT_EQ(m_api->NotModifiedAnswers(), 1u);
    const auto seen = m_api->ApiRequests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Header("If-None-Match"), "");
    EXPECT_NE(seen[1].Header("If-None-Match"), "");
}

// A cache whose zip went missing or was damaged does not earn a 304: the
// zip is fetched again.
TEST_F(ReleaseClientTest, DamagedCachedZipIsDownloadedAgain) {
    PublishTypicalReleases();
    const ReleaseOutcome first = Fetch(kStable);
    ASSERT_TRUE(first.Succeeded());
    WriteText(first.archive, "firmware of v2.3.1 but not quite");
    const ReleaseOutcome second = Fetch(kStable);
    ASSERT_TRUE(second.Succeeded());
    EXPECT_TRUE(second.downloaded);
    EXPECT_EQ(ReadText(second.archive), "firmware of v2.3.1");
    EXPECT_EQ(m_api->ApiRequests()[1].Header("If-None-Match"), "");
}

TEST_F(ReleaseClientTest, NewReleaseReplacesTheCachedZip) {
    PublishTypicalReleases();
    ASSERT_TRUE(Fetch(kStable).Succeeded());
    m_api->Publish(MayhemRelease("v2.3.2", "v2.3.2", false));
    const ReleaseOutcome outcome = Fetch(kStable);
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_TRUE(outcome.downloaded);
    EXPECT_EQ(outcome.release.tag, "v2.3.2");
    EXPECT_EQ(CacheFiles(kStable), (std::set<std::string>{"mayhem_v2.3.2_FIRMWARE.zip", "release.json"}));
    EXPECT_EQ(ReleaseClient(Settings()).LastResolved(kStable)->tag, "v2.3.2");
}

TEST_F(ReleaseClientTest, LastResolvedNeedsNoNetwork) {
    EXPECT_EQ(ReleaseClient(Settings()).LastResolved(kStable), std::nullopt);
    PublishTypicalReleases();
    ASSERT_TRUE(Fetch(kStable).Succeeded());
    const std::size_t asked = m_api->ApiRequests().size();
    const auto last = ReleaseClient(Settings()).LastResolved(kStable);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->tag, "v2.3.1");
    EXPECT_GT(last->checked_at, 0);
    EXPECT_EQ(m_api->ApiRequests().size(), asked);
    // The nightly row has its own cache.
    EXPECT_EQ(ReleaseClient(Settings()).LastResolved(kNightly), std::nullopt);
}

// The SD card archive of the same release: its own asset, state and cache
// entry, the firmware's left as they are.
TEST_F(ReleaseClientTest, SdCardArchiveIsAnAssetOfItsOwn) {
    PublishTypicalReleases();
    ReleaseClient client(Settings());
    ASSERT_TRUE(client.Fetch(kStable).Succeeded());
    const ReleaseOutcome card = client.Fetch(kStable, ReleaseAssetKind::SdCard);
    ASSERT_TRUE(card.Succeeded()) << static_cast<int>(card.failure);
    EXPECT_EQ(card.release.tag, "v2.3.1");
    EXPECT_EQ(card.release.asset.name, "mayhem_v2.3.1_COPY_TO_SDCARD.zip");
    EXPECT_EQ(ReadText(card.archive), "sd card v2.3.1");
    EXPECT_EQ(CacheFiles(kStable),
              (std::set<std::string>{"mayhem_v2.3.1_FIRMWARE.zip", "mayhem_v2.3.1_COPY_TO_SDCARD.zip",
                                     "release.json", "sdcard.json"}));
    // Each kind remembers its own release; a new one replaces each zip when
    // that kind is fetched.
    m_api->Publish(MayhemRelease("v2.3.2", "v2.3.2", false));
    ASSERT_TRUE(client.Fetch(kStable, ReleaseAssetKind::SdCard).Succeeded());
    EXPECT_EQ(client.LastResolved(kStable, ReleaseAssetKind::SdCard)->tag, "v2.3.2");
    EXPECT_EQ(client.LastResolved(kStable)->tag, "v2.3.1");
    EXPECT_EQ(CacheFiles(kStable),
              (std::set<std::string>{"mayhem_v2.3.1_FIRMWARE.zip", "mayhem_v2.3.2_COPY_TO_SDCARD.zip",
                                     "release.json", "sdcard.json"}));
    // A cached card archive stands in when the API is out of reach.
    m_api->FailWith(503);
    const ReleaseOutcome offline = client.Fetch(kStable, ReleaseAssetKind::SdCard);
    ASSERT_TRUE(offline.Succeeded());
    EXPECT_TRUE(offline.from_cache);
    EXPECT_EQ(ReadText(offline.archive), "sd card v2.3.2");

    CatalogueRow without = kStable;
    without.release->sdcard.clear();
    EXPECT_EQ(client.Fetch(without, ReleaseAssetKind::SdCard).failure, ReleaseFailure::NoPattern);
}

// A 3xx that leads nowhere (no Location) ends the redirects: its body is
// not the asset, even when it has the asset's digest.
TEST_F(ReleaseClientTest, RedirectsOwnBodyIsNoAsset) {
    HttpServer elsewhere;
    elsewhere.Serve("/fw.zip", "firmware of v2.3.1", 303);
    FakeRelease release{"v2.3.1", false, false, {}};
    release.assets.push_back({"mayhem_v2.3.1_FIRMWARE.zip", "firmware of v2.3.1", {}, {}, elsewhere.Url("/fw.zip")});
    m_api->Publish(release);
    const ReleaseOutcome outcome = Fetch(kStable);
    EXPECT_EQ(outcome.failure, ReleaseFailure::AssetStatus);
    EXPECT_EQ(outcome.http_status, 303);
    EXPECT_EQ(elsewhere.RequestCount("/fw.zip"), 1u);
    EXPECT_TRUE(CacheFiles(kStable).empty());
}

// What the release says about its asset, and the refusal it earns.
struct AssetCase {
    const char* name;
    std::optional<std::string> digest;     // as in FakeAsset
    std::optional<std::uint64_t> size;
    std::string asset_name;
    ReleaseFailure failure;
    std::size_t byte_requests;  // downloads that the refusal still needed
    ReleaseAssetKind kind = ReleaseAssetKind::Firmware;
};

class AssetRefusal : public ReleaseClientTest, public ::testing::WithParamInterface<AssetCase> {};

TEST_P(AssetRefusal, LeavesNoFileBehind) {
    FakeRelease release{"v2.3.1", false, false, {}};
    release.assets.push_back({GetParam().asset_name, "firmware of v2.3.1", GetParam().digest,
                              GetParam().size, {}});
    m_api->Publish(release);
    const ReleaseOutcome outcome = Fetch(kStable, GetParam().kind);
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_TRUE(CacheFiles(kStable).empty()) << *CacheFiles(kStable).begin();
    if (GetParam().failure == ReleaseFailure::AssetTooLarge) {
        EXPECT_EQ(outcome.size_limit, GetParam().kind == ReleaseAssetKind::SdCard ? kCardAssetLimit
                                                                                  : kReleaseAssetLimit);
    }
    EXPECT_EQ(m_api->ByteRequests(), GetParam().byte_requests);
    if (GetParam().failure == ReleaseFailure::DigestMismatch) {
        EXPECT_EQ(outcome.expected_sha256, std::string(64, 'a'));
        EXPECT_EQ(outcome.computed_sha256, Sha256Hex("firmware of v2.3.1"));
    }
    if (GetParam().failure == ReleaseFailure::NoDigest) {
        EXPECT_EQ(outcome.asset_name, GetParam().asset_name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReleaseClient, AssetRefusal,
    ::testing::Values(
        AssetCase{"MissingDigest", "", {}, "mayhem_v2.3.1_FIRMWARE.zip", ReleaseFailure::NoDigest, 0},
        AssetCase{"Md5DigestIsNoSha256", "md5:" + std::string(32, 'a'), {}, "mayhem_v2.3.1_FIRMWARE.zip",
                  ReleaseFailure::NoDigest, 0},
        AssetCase{"WrongDigest", "sha256:" + std::string(64, 'a'), {}, "mayhem_v2.3.1_FIRMWARE.zip",
                  ReleaseFailure::DigestMismatch, 1},
        AssetCase{"DownloadShorterThanTheApiSays", {}, 100, "mayhem_v2.3.1_FIRMWARE.zip",
                  ReleaseFailure::AssetSize, 1},
        AssetCase{"DownloadLongerThanTheApiSays", {}, 5, "mayhem_v2.3.1_FIRMWARE.zip",
                  ReleaseFailure::AssetSize, 1},
        AssetCase{"SizePastTheLimit", {}, kReleaseAssetLimit + 1, "mayhem_v2.3.1_FIRMWARE.zip",
                  ReleaseFailure::AssetTooLarge, 0},
        AssetCase{"NoAssetMatchesThePattern", {}, {}, "mayhem_v2.3.1_FIRMWARE.tar",
                  ReleaseFailure::NoAsset, 0},
        // A card archive may be larger than a firmware zip, up to its own limit:
        // this one is asked for, and its download is too short.
        AssetCase{"CardLargerThanAFirmwareZip", {}, kReleaseAssetLimit + 1,
                  "mayhem_v2.3.1_COPY_TO_SDCARD.zip", ReleaseFailure::AssetSize, 1,
                  ReleaseAssetKind::SdCard},
        AssetCase{"CardPastItsLimit", {}, kCardAssetLimit + 1, "mayhem_v2.3.1_COPY_TO_SDCARD.zip",
                  ReleaseFailure::AssetTooLarge, 0, ReleaseAssetKind::SdCard}),
    [](const auto& info) { return info.param.name; });

// A failure with nothing cached ends the fetch with its cause.
struct ApiFailureCase {
    const char* name;
    int status;  // 0: connection refused
    bool rate_limited;
    ReleaseFailure failure;
    bool cache_answers;  // with a cached release: it is used instead
};

class ApiFailure : public ReleaseClientTest, public ::testing::WithParamInterface<ApiFailureCase> {
protected:
    void Break() {
        if (GetParam().rate_limited)
            m_api->RateLimit(1767225600);
        else if (GetParam().status == 0)
            m_deadBase = Settings().api_base, m_api = std::make_unique<ReleasesApi>("x/y");
        else
            m_api->FailWith(GetParam().status);
    }
    ReleaseOutcome FetchBroken() {
        ReleaseClientSettings settings = Settings();
        if (!m_deadBase.empty()) settings.api_base = m_deadBase;
        return ReleaseClient(settings).Fetch(kStable);
    }
    std::string m_deadBase;
};

TEST_P(ApiFailure, WithNothingCachedFailsWithTheCause) {
    PublishTypicalReleases();
    Break();
    const ReleaseOutcome outcome = FetchBroken();
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_FALSE(outcome.from_cache);
    EXPECT_EQ(outcome.host, "127.0.0.1");
    if (GetParam().status != 0) {
        EXPECT_EQ(outcome.http_status, GetParam().status);
    }
    if (GetParam().rate_limited) {
        EXPECT_EQ(outcome.rate_limit_reset, 1767225600);
    }
    EXPECT_TRUE(CacheFiles(kStable).empty());
}

TEST_P(ApiFailure, WithACachedReleaseUsesItWhereTheApiIsOutOfReach) {
    PublishTypicalReleases();
    const ReleaseOutcome good = Fetch(kStable);
    ASSERT_TRUE(good.Succeeded());
    Break();
    const ReleaseOutcome outcome = FetchBroken();
    if (!GetParam().cache_answers) {
        EXPECT_EQ(outcome.failure, GetParam().failure);
        return;
    }
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_TRUE(outcome.from_cache);
    EXPECT_EQ(outcome.api_failure, GetParam().failure);
    EXPECT_EQ(outcome.release.tag, "v2.3.1");
    EXPECT_EQ(outcome.release.checked_at, good.release.checked_at);
    EXPECT_EQ(outcome.archive, good.archive);
    EXPECT_FALSE(outcome.downloaded);
    if (GetParam().rate_limited) {
        EXPECT_EQ(outcome.rate_limit_reset, 1767225600);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReleaseClient, ApiFailure,
    ::testing::Values(
        ApiFailureCase{"ConnectionRefused", 0, false, ReleaseFailure::ApiTransfer, true},
        ApiFailureCase{"ServerError", 500, false, ReleaseFailure::ApiStatus, true},
        ApiFailureCase{"BadGateway", 502, false, ReleaseFailure::ApiStatus, true},
        ApiFailureCase{"RateLimit", 403, true, ReleaseFailure::RateLimited, true},
        ApiFailureCase{"TooManyRequests", 429, false, ReleaseFailure::RateLimited, true},
        // Refused or gone: the API answered, and the cache does not overrule it.
        ApiFailureCase{"ForbiddenWithoutRateLimit", 403, false, ReleaseFailure::ApiStatus, false},
        ApiFailureCase{"RepositoryNotFound", 404, false, ReleaseFailure::ApiStatus, false},
        // A 3xx that leads nowhere: its body is no answer of the API's.
        ApiFailureCase{"RedirectWithoutLocation", 303, false, ReleaseFailure::ApiStatus, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ReleaseClientTest, NoStableReleaseYet) {
    m_api->Publish(MayhemRelease("nightly-tag-2026-12-30", "nightly_n_261230", true));
    EXPECT_EQ(Fetch(kStable).failure, ReleaseFailure::ApiStatus);  // the service's 404
    m_api->Clear();
    m_api->Publish(MayhemRelease("v2.3.1", "v2.3.1", false));
    EXPECT_EQ(Fetch(kNightly).failure, ReleaseFailure::NoRelease);
}

TEST_F(ReleaseClientTest, TokenGoesToTheApiAndNotToTheDownloadHosts) {
    m_token = "ghp_secret-test-token";
    PublishTypicalReleases();
    ASSERT_TRUE(Fetch(kStable).Succeeded());
    ASSERT_FALSE(m_api->ApiRequests().empty());
    for (const SeenRequest& seen : m_api->ApiRequests())
        EXPECT_EQ(seen.Header("Authorization"), "Bearer ghp_secret-test-token");
    const auto downloads = m_api->DownloadRequests();
    ASSERT_EQ(downloads.size(), 2u);  // the 302 and the bytes
    for (const SeenRequest& seen : downloads) EXPECT_EQ(seen.Header("Authorization"), "") << seen.path;
    // Nor is it kept in the cache.
    EXPECT_EQ(ReadText((m_cache.Path() / "mayhem-stable" / "release.json").string()).find("ghp_"),
              std::string::npos);
}

#if VANTREL_TEST_TLS  // an HTTPS server of the test's own needs OpenSSL, which the Windows build goes without
// The API over https names an asset over plain http: refused before any
// download, however the API's scheme is spelt.
class PlainAssetUnderHttpsApi : public ::testing::TestWithParam<bool> {};

TEST_P(PlainAssetUnderHttpsApi, IsRefused) {
    TempDir dir;
    HttpsServer api;
    HttpServer downloads;
    downloads.Serve("/fw.zip", "firmware");
    api.Serve("/repos/" + kRepository + "/releases/latest",
              R"({"tag_name": "v2.3.1", "assets": [{"name": "mayhem_v2.3.1_FIRMWARE.zip", "size": 8,
                  "digest": "sha256:)" + Sha256Hex("firmware") + R"(", "browser_download_url": ")" +
                  downloads.Url("/fw.zip") + "\"}]}",
              200, "application/json");
    const std::string pem = dir.File("ca.pem");
    api.Certificate().WritePem(pem);
    CurlRecorder recorder;
    recorder.TrustCertificateFile(pem);

    ReleaseClientSettings settings;
    settings.api_base = api.LocalhostUrl("");
    if (GetParam())
        settings.api_base.replace(0, 5, "HTTPS");
    settings.cache_folder = dir.File("cache");
    settings.user_agent = "vantrel-test/1";
    const ReleaseOutcome outcome = ReleaseClient(settings).Fetch(kStable);
    EXPECT_EQ(outcome.failure, ReleaseFailure::InsecureAsset);
    EXPECT_EQ(downloads.RequestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(ReleaseClient, PlainAssetUnderHttpsApi, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "UpperCaseScheme" : "LowerCaseScheme"); });
#endif

TEST(ReleaseClient, ApiBaseMustBeHttpOrHttps) {
    TempDir dir;
    ReleaseClientSettings settings;
    settings.api_base = "ftp://api.example";
    settings.cache_folder = dir.File("cache");
    EXPECT_EQ(ReleaseClient(settings).Fetch(kStable).failure, ReleaseFailure::InvalidApiBase);
}

struct PatternCase {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;
};

class Pattern : public ::testing::TestWithParam<PatternCase> {};

TEST_P(Pattern, MatchesAsTheShellDoesWithinOneFolder) {
    EXPECT_EQ(MatchesPattern(GetParam().pattern, GetParam().text), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    ReleaseClient, Pattern,
    ::testing::Values(
        PatternCase{"StableAsset", "mayhem_*_FIRMWARE.zip", "mayhem_v2.3.1_FIRMWARE.zip", true},
        PatternCase{"NightlyAsset", "mayhem_*_FIRMWARE.zip", "mayhem_nightly_n_261230_FIRMWARE.zip", true},
        PatternCase{"SdCardIsNotFirmware", "mayhem_*_FIRMWARE.zip", "mayhem_v2.3.1_COPY_TO_SDCARD.zip", false},
        PatternCase{"CaseCounts", "mayhem_*_FIRMWARE.zip", "mayhem_v2.3.1_firmware.zip", false},
        PatternCase{"StarStaysInItsFolder", "*.bin", "firmware/firmware_hackrf.bin", false},
        PatternCase{"FolderThenStar", "*/hackrf_one_usb.dfu", "utils/hackrf_one_usb.dfu", true},
        PatternCase{"StarTakesNoHiddenName", "*", ".bashrc", false},
        PatternCase{"StarTakesNoHiddenNameInAFolder", "utils/*", "utils/.hidden", false},
        PatternCase{"DotSpelledOut", ".*", ".bashrc", true},
        PatternCase{"QuestionMarkIsOneCharacter", "v?.bin", "v2.bin", true},
        PatternCase{"QuestionMarkIsNoSlash", "a?b", "a/b", false},
        PatternCase{"StarsBacktrack", "*_*_FIRMWARE.zip", "mayhem_a_b_FIRMWARE.zip", true},
        PatternCase{"StarMatchesNothing", "firmware*.bin", "firmware.bin", true},
        PatternCase{"MoreFoldersThanThePattern", "*/*.dfu", "a/b/c.dfu", false},
        PatternCase{"TailMustMatch", "*.bin", "image.bin.txt", false}),
    [](const auto& info) { return info.param.name; });

// The built-in rows' patterns against both known layouts of the firmware zip.
struct LayoutCase {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* hackrf_one_image;  // "" for none
    const char* hackrf_pro_image;
    const char* hackrf_one_dfu;
    const char* hackrf_pro_dfu;
};

class ZipLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ZipLayout, BuiltInPatternsFindEachFamilysFiles) {
    TempDir dir;
    const std::string zip = dir.File("fw.zip");
    WriteText(zip, MakeZip(GetParam().entries));
    const ReleaseSource& source = *kStable.release;
    auto take = [&](const std::vector<std::string>* patterns) {
        const TakenEntry taken = TakeArchiveEntry(zip, *patterns, 1u << 20);
        if (taken.status == EntryTaking::NoMatch) return std::string{};
        EXPECT_EQ(taken.status, EntryTaking::Taken) << taken.name;
        EXPECT_EQ(std::string(taken.bytes.begin(), taken.bytes.end()), "bytes of " + taken.name);
        return taken.name;
    };
    EXPECT_EQ(take(source.ImagePatterns(BoardFamily::HackrfOne)), GetParam().hackrf_one_image);
    EXPECT_EQ(take(source.ImagePatterns(BoardFamily::HackrfPro)), GetParam().hackrf_pro_image);
    EXPECT_EQ(take(source.DfuPatterns(BoardFamily::HackrfOne)), GetParam().hackrf_one_dfu);
    EXPECT_EQ(take(source.DfuPatterns(BoardFamily::HackrfPro)), GetParam().hackrf_pro_dfu);
}

std::vector<ZipEntry> Entries(const std::vector<std::string>& names) {
    std::vector<ZipEntry> entries;
    for (const std::string& name : names) entries.push_back({name, "bytes of " + name});
    return entries;
}

INSTANTIATE_TEST_SUITE_P(
    ReleaseClient, ZipLayout,
    ::testing::Values(
        LayoutCase{"OneImageForEveryHackrfOne",
                   Entries({"flash_portapack_mayhem.bat", "portapack-mayhem-firmware.bin",
                            "utils/hackrf_one_usb.bin", "utils/hackrf_one_usb.dfu",
                            "utils/dfu-util-static.exe"}),
                   "portapack-mayhem-firmware.bin", "", "utils/hackrf_one_usb.dfu", ""},
        LayoutCase{"OneImagePerDevice",
                   Entries({"firmware/firmware_hackrf.bin", "firmware/firmware_portarf.bin",
                            "firmware/firmware_hpro.bin", "firmware/hackrf_one_usb.dfu",
                            "firmware/hackrf_usb_hpro.dfu", "firmware/hackrf_usb_hpro.bin"}),
                   "firmware/firmware_hackrf.bin", "firmware/firmware_hpro.bin",
                   "firmware/hackrf_one_usb.dfu", "firmware/hackrf_usb_hpro.dfu"}),
    [](const auto& info) { return info.param.name; });

TEST(ReleaseClient, EntryPastTheLimitIsRefusedUnread) {
    TempDir dir;
    const std::string zip = dir.File("fw.zip");
    WriteText(zip, MakeZip({{"portapack-mayhem-firmware.bin", std::string((1u << 20) + 1, 'x')}}));
    const TakenEntry taken = TakeArchiveEntry(zip, {"portapack-mayhem-firmware.bin"}, 1u << 20);
    EXPECT_EQ(taken.status, EntryTaking::TooLarge);
    EXPECT_TRUE(taken.bytes.empty());
    WriteText(zip, "<html>not a zip</html>");
    EXPECT_EQ(TakeArchiveEntry(zip, {"*"}, 1u << 20).status, EntryTaking::ArchiveUnreadable);
}

}  // namespace
}  // namespace vantrel::test
