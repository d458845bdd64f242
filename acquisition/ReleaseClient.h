#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Catalogue.h"
#include "FirmwareDownloader.h"
#include "Progress.h"
#include "ServerSettings.h"

namespace vantrel {

// The most a release asset may be. Real firmware zips are tens of MiB; the
// API's own size must lie below this and the download must match it.
inline constexpr std::uint64_t kReleaseAssetLimit = 256u << 20;
// An SD card archive (apps, maps, frequency lists) may be far larger: it is
// held to what a card archive may unpack to at all.
inline constexpr std::uint64_t kCardAssetLimit = std::uint64_t{4} << 30;
// Pages of /releases looked through for a nightly before giving up.
inline constexpr int kReleasePageLimit = 10;
inline constexpr int kReleasesPerPage = 30;

// $XDG_CACHE_HOME/vantrel, else ~/.cache/vantrel; nullopt when neither
// variable says where.
std::optional<std::string> DefaultCacheFolder();

// The assets of a release that a row names: the firmware zip (`asset`) and,
// where the row has one, the SD card archive (`sdcard`). Each is resolved,
// downloaded and cached on its own, against the same release channel.
enum class ReleaseAssetKind {
    Firmware,
    SdCard,
};

// How to reach the Releases API and where to keep what it gave.
struct ReleaseClientSettings {
    std::string api_base = kDefaultGithubApi;  // scheme and host, optional path, no trailing slash
    std::string token;       // GITHUB_TOKEN; empty: none. Sent to api_base's host only.
    std::string cache_folder;  // where the releases are kept, one folder per row id
    std::string user_agent;    // the API refuses requests without one
};

// One asset of a release, as the API describes it.
struct ReleaseAsset {
    std::string name;
    std::uint64_t size = 0;
    std::string url;     // browser_download_url
    std::string sha256;  // from "digest": "sha256:..."; empty when the API gives none
};

// What a release row resolved to.
struct ResolvedRelease {
    std::string tag;           // "v2.3.1", "nightly-tag-2026-12-30"
    std::string name;          // the release's title
    std::string published_at;  // as the API gives it (ISO 8601)
    bool prerelease = false;
    ReleaseAsset asset;        // the firmware zip
    std::int64_t checked_at = 0;  // Unix time the API last confirmed it
};

// Why a release row could not be brought up to date.
enum class ReleaseFailure {
    None,
    InvalidApiBase,   // the API base is not an http(s) URL
    CacheFolder,      // no cache folder is known, or it cannot be made or written
    ApiTransfer,      // the API could not be reached (libcurl's failure)
    ApiStatus,        // the API answered a status other than 2xx or 304
    RateLimited,      // the API's rate limit is used up (see rate_limit_reset)
    ApiAnswer,        // the API's answer does not read as a release
    NoRelease,        // the repository has no release of the row's channel
    NoAsset,          // the release has no asset that matches the row's pattern
    NoPattern,        // the row names no pattern for that asset (an SD card archive)
    InsecureAsset,    // the asset's URL is not https while the API base is
    NoDigest,         // the release publishes no SHA-256 digest for the asset
    AssetTooLarge,    // the API gives a size of 0 or above kReleaseAssetLimit
    AssetTransfer,    // libcurl could not download the asset
    AssetStatus,      // the asset's server answered a status other than 2xx
    AssetSize,        // the download is not the size the API gave
    DigestMismatch,   // the download's SHA-256 differs from the digest
    WriteFailed,      // the cache file could not be written
};

// How a release fetch ended. On success `archive` is a zip in the cache whose
// SHA-256 is the asset's digest.
struct ReleaseOutcome {
    ReleaseFailure failure = ReleaseFailure::None;
    ResolvedRelease release;    // what the row resolved to (with a cached release too)
    std::string archive;        // the verified zip's path
    bool downloaded = false;    // the zip came over the network in this fetch
    bool not_modified = false;  // the API answered 304: the release is unchanged
    // The API failed (network, 5xx, rate limit) and the last resolved release
    // was used instead; `api_failure` and the transfer fields say why.
    bool from_cache = false;
    ReleaseFailure api_failure = ReleaseFailure::None;

    // What the failing (or, with from_cache, the failed API) step knows.
    std::string host;           // the host it talked to, without user or port
    int curl_code = 0;
    std::string curl_text;
    long http_status = 0;
    std::int64_t rate_limit_reset = 0;  // with RateLimited: Unix time the limit resets, 0 unknown
    std::string asset_name;             // the asset concerned
    std::string expected_sha256, computed_sha256;  // with DigestMismatch
    std::uint64_t expected_size = 0, received_size = 0;  // with AssetSize / AssetTooLarge
    std::uint64_t size_limit = 0;  // with AssetTooLarge: the most that kind of asset may be
    int error_number = 0;       // with CacheFolder and WriteFailed
    std::string local_path;     // with CacheFolder and WriteFailed

    bool Succeeded() const { return failure == ReleaseFailure::None; }
};

// Resolves release rows through the Releases API and keeps their firmware zip
// in the cache. A zip is downloaded only when the release's asset changed (tag,
// name or digest) or the cached copy no longer matches its digest; a failed or
// wrong download leaves no file behind and the previous zip as it was.
class ReleaseClient {
public:
    ReleaseClient(ReleaseClientSettings settings, ProgressObserver* progress = nullptr,
                  TransferTuning tuning = {});

    // Asks the API for the row's release and brings its zip up to date. When
    // the API cannot be used (network error, 5xx, rate limit), the last
    // resolved release is used if its zip is still in the cache.
    // `kind` says which of the release's assets: the firmware zip, or the SD
    // card archive (NoPattern for a row that names none).
    ReleaseOutcome Fetch(const CatalogueRow& row, ReleaseAssetKind kind = ReleaseAssetKind::Firmware);

    // The release last resolved for the row, from the cache alone: no
    // network. nullopt when there is none (or it was for another repository,
    // channel, pattern or API).
    std::optional<ResolvedRelease> LastResolved(
        const CatalogueRow& row, ReleaseAssetKind kind = ReleaseAssetKind::Firmware) const;

private:
    ReleaseClientSettings m_settings;
    CFirmwareDownloader m_downloader;
};

// Whether `name` matches a catalogue pattern: '*' and '?' as in the shell,
// never across a '/', and no wildcard takes the leading '.' of a name.
bool MatchesPattern(const std::string& pattern, const std::string& name);

// The entry that the patterns choose: the first entry (in archive order)
// that matches the first pattern that matches any entry. nullopt for none.
std::optional<std::string> ChooseEntry(const std::vector<std::string>& entries,
                                       const std::vector<std::string>& patterns);

// How taking one entry out of a release zip ended.
enum class EntryTaking {
    Taken,
    ArchiveUnreadable,  // the file does not read as a zip archive
    NoMatch,            // no entry matches any of the patterns
    TooLarge,           // the entry records more than the limit
    Damaged,            // its data is cut short, does not inflate, or fails its CRC
};

struct TakenEntry {
    EntryTaking status = EntryTaking::ArchiveUnreadable;
    std::string name;                 // the chosen entry, once one matched
    std::vector<std::uint8_t> bytes;  // with Taken: the whole entry
};

// Reads the entry that `patterns` choose (see ChooseEntry) into memory, so
// that the bytes checked are the bytes flashed or loaded. An entry that
// records more than `limit` bytes is refused unread.
TakenEntry TakeArchiveEntry(const std::string& archive, const std::vector<std::string>& patterns,
                            std::uint64_t limit);

}  // namespace vantrel
