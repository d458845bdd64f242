/*
 * Finds the release a catalogue row asks for, keeps its asset as a digest-checked zip in a folder
 * per row, and takes single entries out of such zips. A fetch reads the saved JSON state, asks the
 * API (with the saved ETag if the zip is still intact), picks an asset, downloads it if needed and
 * saves the new state last. When the API is unreachable, failing or rate limited, an intact saved
 * release is used instead. One ReleaseOutcome collects the result and the details of a failure
 * along the way.
 */
#include "ReleaseClient.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "FileDigest.h"
#include "PlatformDigest.h"
#include "PlatformFiles.h"
#include "TemporaryFile.h"
#include "ZipReader.h"
#include "Utf8Path.h"

namespace vantrel {

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// A page of 30 releases with their notes and assets stays far below this.
constexpr std::uint64_t kApiAnswerLimit = 8u << 20;
// Applies to one request; a nightly search may make up to kReleasePageLimit of them in a row.
constexpr long kApiTimeoutSeconds = 30;
// An asset download has no overall time limit (a large zip on a slow line
// takes long), but gives up when it stalls.
constexpr long kAssetStallSeconds = 30;

// The saved state of each kind of asset, beside its archive.
const char* StateFileName(ReleaseAssetKind kind) {
    // The names differ because both kinds share the row's folder and must not overwrite each
    // other's state.
    return kind == ReleaseAssetKind::SdCard ? "sdcard.json" : "release.json";
}
// Choose skips assets with these names, since such a zip would land on top of a state file.
bool IsStateFileName(const std::string& name) {
    return name == StateFileName(ReleaseAssetKind::Firmware) ||
           name == StateFileName(ReleaseAssetKind::SdCard);
}

// Returns a reference into `source`, which Fetcher keeps, so the row must outlive the Fetcher.
const std::string& PatternOf(const ReleaseSource& source, ReleaseAssetKind kind) {
    return kind == ReleaseAssetKind::SdCard ? source.sdcard : source.asset;
}

// One path component against one pattern component: '*' takes any run of
// characters, '?' any one; neither takes a leading '.'.
bool MatchComponent(std::string_view pattern, std::string_view name) {
    // "*.zip" does not match ".zip", but ".*" does, because the pattern itself spells out the dot.
    if (!name.empty() && name[0] == '.' && (pattern.empty() || pattern[0] != '.')) return false;
    // On a mismatch the last star takes one more character: linear per star.
    std::size_t p = 0, n = 0, star = std::string_view::npos, starName = 0;
    // "a*bc" against "abbc": the star first takes nothing, 'b' matches, then 'c' meets the second
    // 'b'. The scan returns to just after the star, which now takes one 'b', and "bc" matches the
    // rest.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, so anything left in the pattern other than stars means no match.
    return p == pattern.size();
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool IsHttps(std::string_view url) { return StartsWithNoCase(url, "https://"); }
bool IsHttpOrHttps(std::string_view url) {
    return StartsWithNoCase(url, "http://") || IsHttps(url);
}

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host of `url` as libcurl reads it, for messages: no user, no port.
std::string HostOf(const std::string& url) {
    std::unique_ptr<CURLU, UrlFree> handle(curl_url());
    // Flags of 0 make libcurl refuse text without a scheme. Run relies on the empty result to
    // reject an API base that has no usable host.
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    char* host = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
    std::string text = host;
    // libcurl allocated the string, so it is copied first and then released with curl_free.
    curl_free(host);
    return text;
}

// These words are stored in the state files and compared on reading; changing one makes existing
// states of that channel stop matching.
std::string ChannelName(ReleaseChannel channel) {
    return channel == ReleaseChannel::Nightly ? "nightly" : "stable";
}

// The next page of a Link header: <URL>; rel="next".
std::string NextLink(const std::string& link) {
    std::size_t position = 0;
    while (position < link.size()) {
        const auto open = link.find('<', position);
        if (open == std::string::npos) break;
        const auto close = link.find('>', open);
        if (close == std::string::npos) break;
        // The comma is looked for only after the '>', so a comma inside a URL does not split an
        // entry. For <A>; rel="prev", <B>; rel="next" the first round sees only the "prev"
        // parameters, moves past the comma, and the second returns B.
        const auto end = link.find(',', close);
        const std::string params = link.substr(close + 1, end == std::string::npos ? end : end - close - 1);
        if (params.find("rel=\"next\"") != std::string::npos) return link.substr(open + 1, close - open - 1);
        if (end == std::string::npos) break;
        position = end + 1;
    }
    return {};
}

// Gives 0 when there are no leading digits or the number overflows; text after the digits is
// ignored. For the rate limit reset, 0 stands for unknown.
std::int64_t ParseInteger(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str()) return 0;
    return value;
}

// A field that is absent, null or of another type reads as empty, so callers test for empty
// instead of catching JSON type errors.
std::string Text(const Json& object, const char* field) {
    const auto it = object.find(field);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

bool Flag(const Json& object, const char* field) {
    const auto it = object.find(field);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Upper-case digits are refused because digests are later compared as plain strings.
bool IsLowerHex(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The saved state of one row: what it last resolved to, and for what.
struct SavedState {
    // The first four strings are the question the release answered, and all must equal the current
    // ones before the state is used. The ETag is sent back to the API to ask whether the answer
    // still holds.
    std::string api, repository, channel, pattern, etag;
    ResolvedRelease release;
};

Json StateJson(const SavedState& state) {
    const ResolvedRelease& r = state.release;
    // The keys must stay in step with ReadState. Each inner list is a pair that starts with a
    // string, which is what makes nlohmann build objects here and not arrays.
    return Json{{"api", state.api},
                {"repository", state.repository},
                {"channel", state.channel},
                {"asset_pattern", state.pattern},
                {"etag", state.etag},
                {"checked_at", r.checked_at},
                {"tag", r.tag},
                {"name", r.name},
                {"published_at", r.published_at},
                {"prerelease", r.prerelease},
                {"asset",
                 {{"name", r.asset.name},
                  {"size", r.asset.size},
                  {"url", r.asset.url},
                  {"sha256", r.asset.sha256}}}};
}

std::optional<SavedState> ReadState(const std::string& path) {
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON gives a discarded value, which the is_object test
    // rejects along with arrays and plain values.
    const Json json = Json::parse(text.str(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    SavedState state;
    state.api = Text(json, "api");
    state.repository = Text(json, "repository");
    state.channel = Text(json, "channel");
    state.pattern = Text(json, "asset_pattern");
    state.etag = Text(json, "etag");
    ResolvedRelease& r = state.release;
    r.tag = Text(json, "tag");
    r.name = Text(json, "name");
    r.published_at = Text(json, "published_at");
    r.prerelease = Flag(json, "prerelease");
    if (auto at = json.find("checked_at"); at != json.end() && at->is_number_integer())
        r.checked_at = at->get<std::int64_t>();
    const auto asset = json.find("asset");
    if (asset == json.end() || !asset->is_object()) return std::nullopt;
    r.asset.name = Text(*asset, "name");
    r.asset.url = Text(*asset, "url");
    r.asset.sha256 = Text(*asset, "sha256");
    // A negative or fractional size is passed over and leaves 0.
    if (auto size = asset->find("size"); size != asset->end() && size->is_number_unsigned())
        r.asset.size = size->get<std::uint64_t>();
    // A state that could not have been written by a good fetch is no state.
    if (r.tag.empty() || r.asset.name.empty() || !IsLowerHex(r.asset.sha256, 64)) return std::nullopt;
    return state;
}

// What one API request gave.
struct ApiAnswer {
    // None together with not_modified false means a 2xx answer whose body is still to be parsed.
    ReleaseFailure failure = ReleaseFailure::None;
    TransferResult transfer;
    std::string body;
    bool not_modified = false;
};

// A failure the last resolved release may stand in for: the API is out of
// reach, broken or rationed, not saying that the release is gone.
bool CacheMayAnswer(const ApiAnswer& answer) {
    // A 503 qualifies, while a 404 does not, since it may mean that the repository or release no
    // longer exists.
    return answer.failure == ReleaseFailure::ApiTransfer ||
           answer.failure == ReleaseFailure::RateLimited ||
           (answer.failure == ReleaseFailure::ApiStatus && answer.transfer.http_status >= 500);
}

}  // namespace

std::optional<std::string> DefaultCacheFolder() {
    std::string folder = UserCacheFolder();
    if (folder.empty()) return std::nullopt;
    return folder;
}

bool MatchesPattern(const std::string& pattern, const std::string& name) {
    // Component by component, so that no wildcard reaches across a '/'.
    std::string_view p = pattern, n = name;
    while (true) {
        const auto pEnd = p.find('/'), nEnd = n.find('/');
        if ((pEnd == std::string_view::npos) != (nEnd == std::string_view::npos)) return false;
        if (!MatchComponent(p.substr(0, pEnd), n.substr(0, nEnd))) return false;
        // The test above has shown that both have reached their last component, so checking one
        // side is enough.
        if (pEnd == std::string_view::npos) return true;
        p.remove_prefix(pEnd + 1);
        n.remove_prefix(nEnd + 1);
    }
}

std::optional<std::string> ChooseEntry(const std::vector<std::string>& entries,
                                       const std::vector<std::string>& patterns) {
    // Patterns form the outer loop, so their order outranks archive order: entries a.bin, b.hex
    // with patterns *.hex, *.bin give b.hex.
    for (const std::string& pattern : patterns)
        for (const std::string& entry : entries)
            if (MatchesPattern(pattern, entry)) return entry;
    return std::nullopt;
}

ReleaseClient::ReleaseClient(ReleaseClientSettings settings, ProgressObserver* progress,
                             TransferTuning tuning)
    : m_settings(std::move(settings)), m_downloader(progress, tuning) {}

namespace {

// Carries out one fetch of one asset kind. It holds references to the client's settings and
// downloader and to the row, so it must not outlive them. The steps write their details into
// m_outcome as they go, which lets an early return still say what happened. The constructor
// dereferences row.release, so the caller must have checked that it is set.
class Fetcher {
public:
    Fetcher(const ReleaseClientSettings& settings, CFirmwareDownloader& downloader,
            const CatalogueRow& row, ReleaseAssetKind kind)
        : m_settings(settings), m_downloader(downloader), m_row(row), m_source(*row.release),
          m_kind(kind), m_pattern(PatternOf(m_source, kind)) {}

    ReleaseOutcome Run();

private:
    std::string Folder() const { return m_settings.cache_folder + "/" + m_row.id; }
    std::string StatePath() const { return Folder() + "/" + StateFileName(m_kind); }
    std::string ArchivePath(const std::string& asset) const { return Folder() + "/" + asset; }

    // A state that answered another API base, repository, channel or pattern says nothing about
    // this row as it is now configured. LastResolved makes the same comparison and must change
    // along with this one.
    bool Matches(const SavedState& state) const {
        return state.api == m_settings.api_base && state.repository == m_source.repository &&
               state.channel == ChannelName(m_source.channel) && state.pattern == m_pattern;
    }

    ApiAnswer Ask(const std::string& url, const std::string& etag);
    ReleaseFailure Choose(const Json& release, ResolvedRelease& out);
    // Returns the shared outcome, so details recorded before the call go out with the failure.
    ReleaseOutcome Failed(ReleaseFailure failure) {
        m_outcome.failure = failure;
        return m_outcome;
    }
    // Run calls this when no release was resolved, including when the cache then steps in, so the
    // caller can still report why the API was of no use.
    void Note(const ApiAnswer& answer, const std::string& url) {
        m_outcome.host = HostOf(url);
        m_outcome.curl_code = answer.transfer.curl_code;
        m_outcome.curl_text = answer.transfer.error_text;
        m_outcome.http_status = answer.transfer.http_status;
        if (answer.failure == ReleaseFailure::RateLimited) {
            const auto reset = answer.transfer.headers.find("X-RateLimit-Reset");
            if (reset != answer.transfer.headers.end())
                m_outcome.rate_limit_reset = ParseInteger(reset->second);
        }
    }
    // The zip of `release` in the cache, when its SHA-256 is still the digest.
    bool CachedArchiveIsCurrent(const ResolvedRelease& release) const {
        // Hashes the whole file each time. A file that is missing or cannot be read counts as not
        // current, which leads to a download.
        std::string digest;
        return ComputeFileSha256(ArchivePath(release.asset.name), digest) == 0 &&
               digest == release.asset.sha256;
    }
    ReleaseFailure Download(const ReleaseAsset& asset);
    bool Save(const SavedState& state);

    const ReleaseClientSettings& m_settings;
    CFirmwareDownloader& m_downloader;
    const CatalogueRow& m_row;
    const ReleaseSource& m_source;
    const ReleaseAssetKind m_kind;
    const std::string& m_pattern;
    ReleaseOutcome m_outcome;
};

// Sends one API request and sorts the answer into a failure, a 304 or a body to parse. The slash
// added to the base in the token test keeps a host whose name merely starts with the same text
// from matching.
ApiAnswer Fetcher::Ask(const std::string& url, const std::string& etag) {
    HttpRequest request;
    request.url = url;
    request.headers = {"Accept: application/vnd.github+json", "X-GitHub-Api-Version: 2022-11-28"};
    // With this header the server may answer 304 without a body if nothing changed; Run then
    // reuses the saved release.
    if (!etag.empty()) request.headers.push_back("If-None-Match: " + etag);
    // The token goes to the API's own host only: a page link elsewhere gets none.
    if (!m_settings.token.empty() && url.rfind(m_settings.api_base + "/", 0) == 0)
        request.bearer_token = m_settings.token;
    request.user_agent = m_settings.user_agent;
    request.response_headers = {"ETag", "Link", "X-RateLimit-Remaining", "X-RateLimit-Reset"};
    request.follow_redirects = true;
    request.limit = kApiAnswerLimit;
    request.timeout_seconds = kApiTimeoutSeconds;

    ApiAnswer answer;
    answer.transfer = m_downloader.Transfer(request, answer.body);
    const TransferResult& t = answer.transfer;
    const auto header = [&](const char* name) {
        const auto it = t.headers.find(name);
        return it == t.headers.end() ? std::string{} : it->second;
    };
    // The transfer result comes first, since a status says little when the transfer broke off. 304
    // is taken out before the 2xx test, which would reject it. A 403 counts as rate limiting only
    // when the remaining quota is "0"; any other 403 is an ordinary status failure.
    if (t.curl_code != CURLE_OK) {
        answer.failure = ReleaseFailure::ApiTransfer;
    } else if (t.http_status == 304) {
        answer.not_modified = true;
    } else if (t.http_status == 429 ||
               (t.http_status == 403 && header("X-RateLimit-Remaining") == "0")) {
        answer.failure = ReleaseFailure::RateLimited;
    } else if (t.http_status < 200 || t.http_status > 299) {
        answer.failure = ReleaseFailure::ApiStatus;
    }
    return answer;
}

// Fills `out` from one release object and settles on the first asset whose name passes. If that
// asset then fails a check, its failure is returned and later matches are not tried. `out` may be
// partly filled on failure, and Run then discards it.
ReleaseFailure Fetcher::Choose(const Json& release, ResolvedRelease& out) {
    out.tag = Text(release, "tag_name");
    out.name = Text(release, "name");
    out.published_at = Text(release, "published_at");
    out.prerelease = Flag(release, "prerelease");
    if (out.tag.empty()) return ReleaseFailure::ApiAnswer;
    const auto assets = release.find("assets");
    if (assets == release.end() || !assets->is_array()) return ReleaseFailure::ApiAnswer;
    for (const Json& asset : *assets) {
        if (!asset.is_object()) continue;
        const std::string name = Text(asset, "name");
        // The name becomes a file name directly in the row's folder, hence no slash, no empty or
        // dotted name, and no clash with the state files.
        if (!MatchesPattern(m_pattern, name) || name.find('/') != std::string::npos ||
            name.empty() || name[0] == '.' || IsStateFileName(name))
            continue;
        // An upload that has not finished is no asset yet.
        if (const std::string state = Text(asset, "state"); !state.empty() && state != "uploaded")
            continue;
        ReleaseAsset& chosen = out.asset;
        chosen.name = name;
        chosen.url = Text(asset, "browser_download_url");
        // A missing or unusable size stays 0 and is refused by the size check below.
        if (auto size = asset.find("size"); size != asset.end() && size->is_number_unsigned())
            chosen.size = size->get<std::uint64_t>();
        const std::string digest = Text(asset, "digest");
        // Recorded before the checks so that their failures can name the asset.
        m_outcome.asset_name = name;
        if (chosen.url.empty() || !IsHttpOrHttps(chosen.url)) return ReleaseFailure::ApiAnswer;
        // An https API base may not lead to a plain http download; an http base accepts either.
        if (IsHttps(m_settings.api_base) && !IsHttps(chosen.url)) {
            m_outcome.host = HostOf(chosen.url);
            return ReleaseFailure::InsecureAsset;
        }
        // The prefix is 7 characters long, so substr(7) must be exactly 64 lower-case hex digits.
        // A digest of another algorithm counts as none.
        if (digest.rfind("sha256:", 0) != 0 || !IsLowerHex(digest.substr(7), 64))
            return ReleaseFailure::NoDigest;
        chosen.sha256 = digest.substr(7);
        const std::uint64_t limit = m_kind == ReleaseAssetKind::SdCard ? kCardAssetLimit : kReleaseAssetLimit;
        // The size later serves as the transfer limit and must equal the bytes received, so it has
        // to be known and bounded before the download starts.
        if (chosen.size == 0 || chosen.size > limit) {
            m_outcome.expected_size = chosen.size;
            m_outcome.size_limit = limit;
            return ReleaseFailure::AssetTooLarge;
        }
        return ReleaseFailure::None;
    }
    return ReleaseFailure::NoAsset;
}

// Writes to a temporary file and commits it under the archive's name only after transfer, status,
// size and digest have all passed. Every earlier return leaves without committing.
ReleaseFailure Fetcher::Download(const ReleaseAsset& asset) {
    const std::string destination = ArchivePath(asset.name);
    TemporaryFile file(destination);
    if (!file.Created()) {
        m_outcome.error_number = file.CreateError();
        m_outcome.local_path = Folder();
        return ReleaseFailure::CacheFolder;
    }
    // Unsynced: every use checks the zip against its digest, so one that a
    // power cut left short is only downloaded again.
    file.DeferSync();
    HttpRequest request;
    request.url = asset.url;
    request.user_agent = m_settings.user_agent;
    request.follow_redirects = true;
    // The limit is the exact announced size, not the general maximum, so an oversized body is cut
    // off early.
    request.limit = asset.size;
    request.timeout_seconds = 0;
    request.low_speed_seconds = kAssetStallSeconds;
    // Handed to the transfer with the file, so the digest is ready at the end without reading the
    // zip back.
    StreamDigest hash(DigestKind::Sha256);
    const TransferResult transfer = m_downloader.Transfer(request, file.File(), &hash);
    // Stored before any check, so each of the returns below carries the same transfer details.
    m_outcome.host = HostOf(asset.url);
    m_outcome.curl_code = transfer.curl_code;
    m_outcome.curl_text = transfer.error_text;
    m_outcome.http_status = transfer.http_status;
    m_outcome.expected_size = asset.size;
    m_outcome.received_size = transfer.received;
    if (!file.Close()) {
        // errno is read at once, before another call can change it.
        m_outcome.error_number = errno;
        m_outcome.local_path = Folder();
        return ReleaseFailure::WriteFailed;
    }
    // Uses the error number the transfer kept, because Close has run since and errno may no longer
    // belong to the failed write.
    if (transfer.curl_code == CURLE_WRITE_ERROR) {
        m_outcome.error_number = transfer.write_error;
        m_outcome.local_path = Folder();
        return ReleaseFailure::WriteFailed;
    }
    // More than the API's size stops the transfer at the limit.
    if (transfer.curl_code == CURLE_FILESIZE_EXCEEDED) return ReleaseFailure::AssetSize;
    // Transport, then status, then size: an error page is thus reported by its status and not as a
    // download of the wrong length.
    if (transfer.curl_code != CURLE_OK) return ReleaseFailure::AssetTransfer;
    if (transfer.http_status < 200 || transfer.http_status > 299) return ReleaseFailure::AssetStatus;
    if (transfer.received != asset.size) return ReleaseFailure::AssetSize;
    // An empty digest, as from a hash that could not be set up, never equals the 64 digits that
    // Choose required, so it ends as a mismatch.
    const std::string digest = hash.HexFinal();
    if (digest != asset.sha256) {
        m_outcome.expected_sha256 = asset.sha256;
        m_outcome.computed_sha256 = digest;
        return ReleaseFailure::DigestMismatch;
    }
    if (!file.Commit()) {
        m_outcome.error_number = errno;
        m_outcome.local_path = destination;
        return ReleaseFailure::WriteFailed;
    }
    m_outcome.downloaded = true;
    return ReleaseFailure::None;
}

bool Fetcher::Save(const SavedState& state) {
    TemporaryFile file(StatePath());
    file.DeferSync();  // a state that does not read is no state: the API is asked afresh
    const std::string text = StateJson(state).dump(2) + "\n";
    // Commit runs only if the file was created; the error number below is taken from whichever of
    // the two steps failed.
    if (!file.Created() ||
        !file.Commit(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
        m_outcome.error_number = file.Created() ? errno : file.CreateError();
        m_outcome.local_path = StatePath();
        return false;
    }
    return true;
}

// Runs the whole fetch: checks the settings, loads the saved state, asks the API, resolves a
// release, makes sure its zip is present, removes a superseded zip and saves the state. The order
// matters, because the old zip and state have to stay usable until the new zip is in place.
ReleaseOutcome Fetcher::Run() {
    const std::string& base = m_settings.api_base;
    if (!IsHttpOrHttps(base) || HostOf(base).empty()) return Failed(ReleaseFailure::InvalidApiBase);
    if (m_settings.cache_folder.empty()) return Failed(ReleaseFailure::CacheFolder);
    std::error_code error;
    // A folder that already exists is not an error here.
    fs::create_directories(PathOfUtf8(Folder()), error);
    if (error) {
        m_outcome.error_number = error.value();
        m_outcome.local_path = Folder();
        return Failed(ReleaseFailure::CacheFolder);
    }

    std::optional<SavedState> saved = ReadState(StatePath());
    // Once reset, the old state supplies no ETag, no fallback and no zip to remove.
    if (saved && !Matches(*saved)) saved.reset();
    // Without its zip the saved release cannot stand in for the API, and its
    // ETag would only earn a 304 that leaves nothing to flash.
    const bool savedUsable = saved && CachedArchiveIsCurrent(saved->release);

    const std::string releases = base + "/repos/" + m_source.repository + "/releases";
    // Stable gets a single object from /latest, while nightly gets an array to search; the parsing
    // below depends on this difference.
    std::string url = m_source.channel == ReleaseChannel::Stable
                          ? releases + "/latest"
                          : releases + "?per_page=" + std::to_string(kReleasesPerPage);
    ApiAnswer answer = Ask(url, savedUsable ? saved->etag : std::string{});
    // Taken now because paging replaces `answer`. The next fetch starts at the first page again,
    // so the first page's ETag is the one to keep.
    const std::string etag = [&] {
        const auto it = answer.transfer.headers.find("ETag");
        return it == answer.transfer.headers.end() ? std::string{} : it->second;
    }();

    SavedState state;
    state.api = base;
    state.repository = m_source.repository;
    state.channel = ChannelName(m_source.channel);
    state.pattern = m_pattern;
    state.etag = etag;
    bool resolved = false;

    if (answer.not_modified && savedUsable) {
        m_outcome.not_modified = true;
        state.release = saved->release;
        // A 304 need not repeat the ETag; keeping the saved one lets the next request be
        // conditional too.
        state.etag = etag.empty() ? saved->etag : etag;
        resolved = true;
    } else if (answer.not_modified) {
        // A 304 to a request that sent no ETag is not an answer.
        answer.failure = ReleaseFailure::ApiAnswer;
    }

    // Later pages of the list, for a nightly that is not on the first.
    for (int page = 1; !resolved && answer.failure == ReleaseFailure::None; ++page) {
        // Bad JSON parses to a value that is neither object nor array, so both branches report it
        // as ApiAnswer.
        const Json json = Json::parse(answer.body, nullptr, false);
        std::optional<Json> release;
        if (m_source.channel == ReleaseChannel::Stable) {
            if (!json.is_object()) {
                answer.failure = ReleaseFailure::ApiAnswer;
                break;
            }
            // /latest never gives a draft or a prerelease; a server that does
            // has not answered the question.
            if (Flag(json, "draft") || Flag(json, "prerelease")) {
                answer.failure = ReleaseFailure::NoRelease;
                break;
            }
            release = json;
        } else {
            if (!json.is_array()) {
                answer.failure = ReleaseFailure::ApiAnswer;
                break;
            }
            // Takes the first published prerelease in the order the API lists them; dates are not
            // compared.
            for (const Json& entry : json) {
                if (entry.is_object() && Flag(entry, "prerelease") && !Flag(entry, "draft")) {
                    release = entry;
                    break;
                }
            }
        }
        if (release) {
            const ReleaseFailure chosen = Choose(*release, state.release);
            // Choose has already put its details into m_outcome. The cache does not step in, since
            // the API did answer.
            if (chosen != ReleaseFailure::None) return Failed(chosen);
            resolved = true;
            break;
        }
        // Only nightly gets here, as the stable branch either sets a release or breaks. With 10
        // pages of 30, at most 300 releases are looked through.
        const auto link = answer.transfer.headers.find("Link");
        const std::string next = link == answer.transfer.headers.end() ? "" : NextLink(link->second);
        // Pages are followed on the API's own base only.
        if (next.empty() || page >= kReleasePageLimit || next.rfind(base + "/", 0) != 0) {
            answer.failure = ReleaseFailure::NoRelease;
            break;
        }
        // Kept in `url` so that Note names the host of the page that failed.
        url = next;
        answer = Ask(url, {});
        if (answer.not_modified) answer.failure = ReleaseFailure::ApiAnswer;
    }

    if (!resolved) {
        Note(answer, url);
        // `failure` stays None, so Succeeded() is true and from_cache tells the difference.
        // Nothing is saved, so checked_at keeps the time of the last real confirmation.
        if (CacheMayAnswer(answer) && savedUsable) {
            m_outcome.from_cache = true;
            m_outcome.api_failure = answer.failure;
            m_outcome.release = saved->release;
            m_outcome.archive = ArchivePath(saved->release.asset.name);
            m_outcome.asset_name = saved->release.asset.name;
            return m_outcome;
        }
        return Failed(answer.failure);
    }

    // Needed after a 304, where Choose did not run.
    m_outcome.asset_name = state.release.asset.name;
    // savedUsable already means that this zip's digest was checked, so an unchanged release is not
    // hashed twice. If only the tag moved, the second test below finds the same zip current and no
    // download happens.
    const bool unchanged = savedUsable && saved->release.tag == state.release.tag &&
                           saved->release.asset.name == state.release.asset.name &&
                           saved->release.asset.sha256 == state.release.asset.sha256;
    if (!unchanged && !CachedArchiveIsCurrent(state.release)) {
        if (const ReleaseFailure failure = Download(state.release.asset);
            failure != ReleaseFailure::None)
            return Failed(failure);
    }
    // The zip of an earlier release gives way to the new one, unless the
    // other kind of asset has taken that name since.
    const auto other = ReadState(Folder() + "/" +
                                 StateFileName(m_kind == ReleaseAssetKind::Firmware
                                                   ? ReleaseAssetKind::SdCard
                                                   : ReleaseAssetKind::Firmware));
    // When fw-1.zip is followed by fw-2.zip, the first is removed, and only now that the second is
    // in place. With equal names there is nothing to remove, as the file under that name is
    // already the current one.
    if (saved && saved->release.asset.name != state.release.asset.name &&
        !(other && other->release.asset.name == saved->release.asset.name)) {
        // A zip that cannot be deleted merely stays behind; the fetch still succeeds.
        std::error_code ignored;
        fs::remove(PathOfUtf8(ArchivePath(saved->release.asset.name)), ignored);
    }
    // Set after a 304 as well, since that also confirms the release.
    state.release.checked_at = static_cast<std::int64_t>(std::time(nullptr));
    // Saved last, so that a state never names a zip that has not been verified.
    if (!Save(state)) return Failed(ReleaseFailure::WriteFailed);
    m_outcome.release = state.release;
    m_outcome.archive = ArchivePath(state.release.asset.name);
    return m_outcome;
}

}  // namespace

ReleaseOutcome ReleaseClient::Fetch(const CatalogueRow& row, ReleaseAssetKind kind) {
    // Fetcher dereferences row.release, so a row without one is turned away here, as is a kind
    // with no pattern, before any network or disk access.
    if (!row.release || PatternOf(*row.release, kind).empty()) {
        ReleaseOutcome outcome;
        outcome.failure = row.release ? ReleaseFailure::NoPattern : ReleaseFailure::NoRelease;
        return outcome;
    }
    return Fetcher(m_settings, m_downloader, row, kind).Run();
}

std::optional<ResolvedRelease> ReleaseClient::LastResolved(const CatalogueRow& row,
                                                           ReleaseAssetKind kind) const {
    if (!row.release || m_settings.cache_folder.empty()) return std::nullopt;
    // Must build the same path as Fetcher::StatePath. Only the state is read; whether the zip is
    // still there is not checked.
    auto state = ReadState(m_settings.cache_folder + "/" + row.id + "/" + StateFileName(kind));
    if (!state || state->api != m_settings.api_base || state->repository != row.release->repository ||
        state->channel != ChannelName(row.release->channel) ||
        state->pattern != PatternOf(*row.release, kind))
        return std::nullopt;
    return state->release;
}

TakenEntry TakeArchiveEntry(const std::string& archive, const std::vector<std::string>& patterns,
                            std::uint64_t limit) {
    TakenEntry taken;
    CZipReader reader;
    reader.Open(archive);
    // A new TakenEntry starts as ArchiveUnreadable, so it can be returned as it is.
    if (!reader.IsOpen()) return taken;
    const auto chosen = ChooseEntry(reader.FileEntries(), patterns);
    if (!chosen) {
        taken.status = EntryTaking::NoMatch;
        return taken;
    }
    // Set before reading, so TooLarge and Damaged can also name the entry.
    taken.name = *chosen;
    reader.OpenEntry(*chosen);
    const EntryReadResult read = reader.ReadCurrent(
        [&](const char* data, std::size_t length) {
            taken.bytes.insert(taken.bytes.end(), data, data + length);
            return true;
        },
        limit);
    switch (read.status) {
        case EntryRead::Complete: taken.status = EntryTaking::Taken; break;
        case EntryRead::TooLarge: taken.status = EntryTaking::TooLarge; break;
        default: taken.status = EntryTaking::Damaged; break;
    }
    // Damage may show only after some data has been appended, so partial bytes are dropped and
    // callers get the whole entry or nothing.
    if (taken.status != EntryTaking::Taken) taken.bytes.clear();
    return taken;
}

}  // namespace vantrel
