#include "ReleaseWorkflow.h"

#include <vantrel/ServerSettings.generated.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "DeviceTools.h"
#include "DisplayText.h"
#include "PlatformTime.h"
#include "ServerBase.h"

namespace vantrel {

namespace {

// A server's or an archive's text may hold anything; a control character
// (C0, DEL or C1) or a broken UTF-8 sequence would reach a terminal as an
// escape sequence, so they are shown as \xNN.
std::string Printable(const std::string& text) { return EscapedForDisplay(text); }

std::string Quoted(const std::string& text) { return "\"" + Printable(text) + "\""; }

std::string HttpStatusText(long status) {
    switch (status) {
        case 401: return "401 Unauthorized";
        case 403: return "403 Forbidden";
        case 404: return "404 Not Found";
        case 410: return "410 Gone";
        case 429: return "429 Too Many Requests";
        case 500: return "500 Internal Server Error";
        case 502: return "502 Bad Gateway";
        case 503: return "503 Service Unavailable";
        case 504: return "504 Gateway Timeout";
        default: return "HTTP " + std::to_string(status);
    }
}

// libcurl's text and code, for a transfer that never got an answer.
std::string TransferCause(const ReleaseOutcome& outcome) {
    std::string cause = Printable(ShownUrl(outcome.curl_text));
    if (cause.empty()) cause = "transfer failed";
    return cause + " (libcurl error " + std::to_string(outcome.curl_code) + ")";
}

std::string SystemError(int number) {
    return number != 0 ? std::string(std::strerror(number)) : std::string("failed");
}

std::string ChannelWords(ReleaseChannel channel) {
    return channel == ReleaseChannel::Nightly ? "no prerelease (nightly)" : "no latest (stable) release";
}

std::string FailureText(const CatalogueRow& row, const ReleaseOutcome& o, ReleaseFailure failure) {
    const ReleaseSource& source = *row.release;
    const std::string host = Printable(o.host);
    const std::string asset = Printable(o.asset_name);
    switch (failure) {
        case ReleaseFailure::None:
            return {};
        case ReleaseFailure::InvalidApiBase:
            return "the Releases API base is not an http:// or https:// URL with a host";
        case ReleaseFailure::CacheFolder:
            if (o.local_path.empty())
                return "there is no cache folder: neither XDG_CACHE_HOME nor HOME is set";
            return "cannot use the cache folder " + Quoted(o.local_path) + ": " +
                   SystemError(o.error_number);
        case ReleaseFailure::ApiTransfer:
            return "cannot reach the Releases API at " + host + ": " + TransferCause(o);
        case ReleaseFailure::ApiStatus:
            return "the Releases API at " + host + " answered " + HttpStatusText(o.http_status) +
                   " for " + source.repository;
        case ReleaseFailure::RateLimited: {
            std::string text = "the GitHub API rate limit was reached";
            if (o.rate_limit_reset > 0) text += "; it resets at " + UtcTimeText(o.rate_limit_reset);
            return text + ". Set GITHUB_TOKEN to a token of your own for a higher limit";
        }
        case ReleaseFailure::ApiAnswer:
            return "the Releases API at " + host + " gave an answer that is no release of " +
                   source.repository;
        case ReleaseFailure::NoRelease:
            return source.repository + " has " + ChannelWords(source.channel);
        case ReleaseFailure::NoAsset:
            return "the release of " + source.repository + " has no asset that matches " +
                   Quoted(o.asset_name.empty() ? source.asset : o.asset_name);
        case ReleaseFailure::NoPattern:
            return "row " + Quoted(row.id) + " names no SD card archive (no \"sdcard\" pattern)";
        case ReleaseFailure::InsecureAsset:
            return "the release's download of " + asset + " is not https (from " + host +
                   "), while the Releases API is";
        case ReleaseFailure::NoDigest:
            return "the release publishes no SHA-256 digest for " + asset;
        case ReleaseFailure::AssetTooLarge:
            if (o.expected_size == 0) return "the release gives " + asset + " a size of 0 bytes";
            return "the release gives " + asset + " a size of " + std::to_string(o.expected_size) +
                   " bytes, more than the " + std::to_string(o.size_limit) + " taken";
        case ReleaseFailure::AssetTransfer:
            return "cannot download " + asset + " from " + host + ": " + TransferCause(o);
        case ReleaseFailure::AssetStatus:
            return host + " answered " + HttpStatusText(o.http_status) + " for " + asset;
        case ReleaseFailure::AssetSize:
            return "the download of " + asset + " is not the size the release gives (" +
                   std::to_string(o.expected_size) + " bytes): " +
                   (o.received_size > o.expected_size ? "more arrived"
                                                      : std::to_string(o.received_size) + " arrived");
        case ReleaseFailure::DigestMismatch:
            return "the SHA-256 of " + asset + " (" + o.computed_sha256 +
                   ") differs from the release's digest (" + o.expected_sha256 + ")";
        case ReleaseFailure::WriteFailed:
            return "cannot write " + Quoted(o.local_path) + ": " + SystemError(o.error_number);
    }
    return "the release could not be fetched";
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

std::string ReleaseImage::Version() const {
    return check.facts.info ? Printable(check.facts.info->version) : std::string{};
}

ReleaseImage TakeReleaseImage(const std::string& archive, const ReleaseSource& source,
                              BoardFamily family, std::uint32_t platforms) {
    ReleaseImage image;
    image.family = family;
    const std::vector<std::string>* patterns = source.ImagePatterns(family);
    if (patterns == nullptr) {
        image.entry.status = EntryTaking::NoMatch;
        return image;
    }
    // One byte past the flash is enough to tell an image that is too large.
    image.entry = TakeArchiveEntry(archive, *patterns, kFirmwareFlashSize);
    if (image.entry.status == EntryTaking::Taken) {
        image.check = CheckReleaseImage(image.entry.bytes.data(), image.entry.bytes.size(),
                                        platforms != 0 ? platforms : AcceptedPlatforms(family));
    }
    return image;
}

bool ReleaseRowFetch::Succeeded() const {
    if (!release.Succeeded() || unserved_board) return false;
    bool any = false;
    for (const ReleaseImage& image : images) {
        if (image.Fits()) any = true;
        else if (!Absent(image)) return false;
    }
    return any;
}

bool ReleaseRowFetch::Absent(const ReleaseImage& image) const {
    return !board_id && image.entry.status == EntryTaking::NoMatch;
}

ReleaseRowFetch FetchReleaseRow(const ReleaseFetchRequest& request, const std::string& serial) {
    ReleaseRowFetch fetched;
    fetched.release = FetchReleaseAsset(request);
    if (!fetched.release.Succeeded()) return fetched;
    const ReleaseSource& source = *request.row->release;
    std::uint8_t board_id = 0;
    if (ReadBoardId(serial, board_id) == 0) {
        fetched.board_id = board_id;
        const auto family = BoardFamilyOf(board_id);
        if (!family) {
            fetched.unserved_board = true;
            return fetched;
        }
        fetched.images.push_back(
            TakeReleaseImage(fetched.release.archive, source, *family, BoardPlatformBit(board_id)));
        return fetched;
    }
    for (const auto& [family, patterns] : source.image)
        fetched.images.push_back(TakeReleaseImage(fetched.release.archive, source, family));
    return fetched;
}

ReleaseClientSettings ReleaseSettingsFor(const ServerSettings& servers) {
    ReleaseClientSettings settings;
    settings.api_base = servers.github_api_base;
    if (const char* token = std::getenv("GITHUB_TOKEN")) settings.token = token;
    settings.cache_folder = DefaultCacheFolder().value_or(std::string{});
    settings.user_agent = std::string("vantrel/") + VANTREL_VERSION;
    return settings;
}

ReleaseOutcome FetchReleaseAsset(const ReleaseFetchRequest& request) {
    if (request.row == nullptr || !request.row->IsRelease()) {
        ReleaseOutcome outcome;
        outcome.failure = ReleaseFailure::NoRelease;
        return outcome;
    }
    ReleaseClient client(ReleaseSettingsFor(request.servers), request.progress, request.tuning);
    return client.Fetch(*request.row, request.kind);
}

CardArchiveSource ReleaseCardArchive(const CatalogueRow& row, const ServerSettings& servers,
                                     std::shared_ptr<ReleaseOutcome> outcome, TransferTuning tuning) {
    return [row, servers, outcome = std::move(outcome), tuning](ProgressObserver* progress)
               -> std::optional<std::string> {
        ReleaseFetchRequest request;
        request.row = &row;
        request.kind = ReleaseAssetKind::SdCard;
        request.servers = servers;
        request.progress = progress;
        request.tuning = tuning;
        ReleaseOutcome fetched = FetchReleaseAsset(request);
        std::optional<std::string> archive;
        if (fetched.Succeeded()) archive = fetched.archive;
        if (outcome) *outcome = std::move(fetched);
        return archive;
    };
}

std::string ReleaseSiteName(const CatalogueRow& row, const ServerSettings& servers) {
    if (!row.release) return {};
    std::string host = "github.com";
    if (servers.github_api_base != kDefaultGithubApi) {
        std::string problem;
        const auto parsed = ParseServerBase(servers.github_api_base, problem, true);
        if (parsed) host = parsed->host;
    }
    return host + "/" + row.release->repository;
}

std::string UtcTimeText(std::int64_t time) {
    if (time <= 0) return "never";
    const std::time_t seconds = static_cast<std::time_t>(time);
    const std::tm parts = UtcCalendarTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

std::string ReleaseFailureText(const CatalogueRow& row, const ReleaseOutcome& outcome) {
    if (!row.release) return "row " + Quoted(row.id) + " is no release row";
    return FailureText(row, outcome, outcome.failure);
}

std::string ReleaseImageFailureText(const ReleaseOutcome& release, const ReleaseImage& image) {
    const std::string zip = Printable(release.release.asset.name);
    const std::string family(BoardFamilyName(image.family));
    const std::string entry = Printable(image.entry.name) + " in " + zip;
    switch (image.entry.status) {
        case EntryTaking::Taken: break;
        case EntryTaking::ArchiveUnreadable: return zip + " does not read as a zip archive";
        case EntryTaking::NoMatch: return zip + " holds no image for the " + family + " that the row's patterns find";
        case EntryTaking::TooLarge: return entry + " is larger than the 1 MiB flash";
        case EntryTaking::Damaged: return entry + " is damaged: it does not inflate or fails its CRC";
    }
    const ReleaseImageCheck& check = image.check;
    const std::string version = image.Version();
    switch (check.verdict) {
        case ReleaseImageVerdict::Fits: return {};
        case ReleaseImageVerdict::Empty: return entry + " is empty";
        case ReleaseImageVerdict::TooLarge: return entry + " is larger than the 1 MiB flash";
        case ReleaseImageVerdict::NoVectorTable:
            return entry + " starts with no vector table: it is no HackRF firmware";
        case ReleaseImageVerdict::NoInfoBlock:
            return entry + " has no HACKRFFW block, so it does not say which boards it runs on";
        case ReleaseImageVerdict::WrongPlatform:
            return entry + " is not for this board: it runs on platforms " +
                   Hex(check.facts.info->supported_platforms) + ", the " + family + " needs one of " +
                   Hex(check.accepted);
        case ReleaseImageVerdict::WrongSize:
            return entry + " is " + std::to_string(check.size) + " bytes, but its version " + version +
                   " carries a checksum over exactly 1 MiB: the file is damaged";
        case ReleaseImageVerdict::ChecksumMismatch:
            return "the image's checksum is wrong: the file is damaged (" + entry + ", version " +
                   version + ")";
    }
    return entry + " may not be flashed";
}

std::string UnservedBoardText(const CatalogueRow& row, std::uint8_t board_id) {
    return "row " + row.id + " has no image for this board (id " + std::to_string(board_id) +
           "): its images are for the HackRF One and the HackRF Pro";
}

std::string ReleaseChangedText(const CatalogueRow& row, const std::string& expected,
                               const ReleaseOutcome& outcome) {
    return row.id + " resolves to " + Printable(outcome.release.tag) + " now, not to " + Printable(expected) +
           " that the SD card holds; run again so that card and firmware match";
}

std::string ReleaseFromCacheText(const CatalogueRow& row, const ReleaseOutcome& outcome) {
    if (!outcome.from_cache || !row.release) return {};
    return "the Releases API could not be used (" + FailureText(row, outcome, outcome.api_failure) +
           "); using the cached release " + Printable(outcome.release.tag) + " of " + row.id +
           ", last checked " + UtcTimeText(outcome.release.checked_at);
}

}  // namespace vantrel
