#pragma once

// Release rows (3 on): their assets brought up to date through the Releases
// API into the cache, and the texts that say how that went. Every front end
// and every sequence that needs a release's firmware zip or SD card archive
// gets it here.

#include <cstdint>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "FirmwareDownloader.h"
#include "ReleaseClient.h"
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

}  // namespace vantrel
