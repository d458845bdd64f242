#pragma once

// Release rows (3 on): their assets brought up to date through the Releases
// API into the cache, and the texts that say how that went. Every front end
// and every sequence that needs a release's firmware zip or SD card archive
// gets it here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "FirmwareDownloader.h"
#include "ReleaseClient.h"
#include "ReleaseImageCheck.h"
#include "SdCardWorkflow.h"
#include "ServerSettings.h"

namespace vantrel {

// What a run tells the Releases API: the API base of `servers`, GITHUB_TOKEN
// from the environment (sent to the API's host only, never shown), the cache
// folder ($XDG_CACHE_HOME/vantrel, else ~/.cache/vantrel) and the program's
// User-Agent.
ReleaseClientSettings ReleaseSettingsFor(const ServerSettings& servers);

struct ReleaseFetchRequest {
    const CatalogueRow* row = nullptr;  // a release row
    ReleaseAssetKind kind = ReleaseAssetKind::Firmware;
    ServerSettings servers = CompiledServerSettings();
    // The download's progress; its StopRequested() ends a transfer at once,
    // leaving the cache as it was.
    ProgressObserver* progress = nullptr;
    TransferTuning tuning{};
};

// Resolves the row's release and brings the asset's archive up to date in
// the cache, checked against the SHA-256 digest the release publishes (see
// ReleaseClient::Fetch). A failure leaves no file behind and touches no
// device.
ReleaseOutcome FetchReleaseAsset(const ReleaseFetchRequest& request);

// The SD card archive of a release row as RunSdCard takes it: on each call
// the row's `sdcard` asset is fetched as FetchReleaseAsset does, and the
// outcome is kept in `*outcome` for the front end's messages (its
// release.tag is the version of the card). Firmware fetched for the same run
// should be compared with that tag, so that card and image match.
CardArchiveSource ReleaseCardArchive(const CatalogueRow& row, const ServerSettings& servers,
                                     std::shared_ptr<ReleaseOutcome> outcome,
                                     TransferTuning tuning = {});

// A board family's flash image, taken out of a release zip and checked.
struct ReleaseImage {
    BoardFamily family = BoardFamily::HackrfOne;
    TakenEntry entry;         // the zip entry the row's patterns chose, and its bytes
    ReleaseImageCheck check;  // once taken

    bool Fits() const { return entry.status == EntryTaking::Taken && check.Fits(); }
    // The version the image names ("v2.3.1", "n_261230"); empty without a block.
    std::string Version() const;
};

// Takes the family's image out of `archive` (the row's `image` patterns, in
// order) into memory and checks it (CheckReleaseImage): against `platforms`
// when a board told its own, else against every platform of the family.
ReleaseImage TakeReleaseImage(const std::string& archive, const ReleaseSource& source,
                              BoardFamily family, std::uint32_t platforms = 0);

// How `fetch` of a release row ended: the zip, then the images that were
// taken out of it and checked.
struct ReleaseRowFetch {
    ReleaseOutcome release;
    // A HackRF was attached and told its board: only its family's image is
    // taken. Without one, every family that the row names an image for.
    std::optional<std::uint8_t> board_id;
    bool unserved_board = false;  // the board's id is of no family that a release row serves
    std::vector<ReleaseImage> images;

    // The zip is current and every image taken passes its checks. With no
    // board attached, a family whose image the zip does not hold (the
    // HackRF Pro's, in the releases before it had its own) is no failure, as
    // long as some family's image is there.
    bool Succeeded() const;
    // With no board attached: the zip holds no image for that family.
    bool Absent(const ReleaseImage& image) const;
};

// `fetch` for a release row: brings the zip up to date, reads the board of
// the HackRF `serial` when one is attached (nothing is written to it), and
// checks the image(s) it would get.
ReleaseRowFetch FetchReleaseRow(const ReleaseFetchRequest& request, const std::string& serial);

// "github.com/OWNER/NAME": where a release row's firmware comes from, as the
// dialog's "Firmware From:" line and `list` show it. The host is the API's
// own for another API base ("HOST/OWNER/NAME").
std::string ReleaseSiteName(const CatalogueRow& row, const ServerSettings& servers);

// A Unix time as "2026-12-30 14:05 UTC"; "never" for 0.
std::string UtcTimeText(std::int64_t time);

// Why a release row's asset could not be had, in words that follow
// "vantrel-cli: " or stand on the dialog's Status line, e.g. "the release
// publishes no SHA-256 digest for mayhem_v2.3.1_FIRMWARE.zip". No control
// character of a server's text passes through; the token never appears.
std::string ReleaseFailureText(const CatalogueRow& row, const ReleaseOutcome& outcome);

// With outcome.from_cache: that the cached release stands in, its version
// and when it was checked, and why the API could not be used: "the Releases
// API could not be used (...); using the cached release v2.3.1 of
// mayhem-stable, last checked 2026-12-30 14:05 UTC". Empty otherwise.
std::string ReleaseFromCacheText(const CatalogueRow& row, const ReleaseOutcome& outcome);

// Why a release image may not be flashed, naming the entry and the zip:
// "the image's checksum is wrong: the file is damaged (firmware/firmware_hackrf.bin
// in mayhem_v2.3.1_FIRMWARE.zip, version v2.3.1)". Empty when it fits.
std::string ReleaseImageFailureText(const ReleaseOutcome& release, const ReleaseImage& image);

// For a run held to release `expected` (an SD card's) whose row resolved
// to another: "mayhem-stable resolves to v2.3.2 now, not to v2.3.1 that the
// SD card holds; run again so that card and firmware match".
std::string ReleaseChangedText(const CatalogueRow& row, const std::string& expected,
                               const ReleaseOutcome& outcome);

// For a board whose id no release row serves (Jawbreaker, rad1o, unknown).
std::string UnservedBoardText(const CatalogueRow& row, std::uint8_t board_id);

}  // namespace vantrel
