#pragma once

// The catalogue rows' image files in the working directory: bringing one up
// to date without touching the device, and what each row has locally.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "FetchOutcome.h"
#include "FirmwareDownloader.h"  // the transfers' tuning and body limits
#include "FlatExtraction.h"      // the archive's limits, which a failure may name
#include "ReleaseClient.h"
#include "ServerSettings.h"

namespace vantrel {

struct FetchRequest {
    int index = 0;  // the catalogue row
    ServerSettings servers = CompiledServerSettings();
    // An observer whose StopRequested() turns true ends a transfer at once;
    // the fetch then removes its temporary file and leaves the image as it was.
    ProgressObserver* progress = nullptr;
    TransferTuning tuning{};
    // Ends the hashing and the unpacking between two blocks (FetchFailure::Stopped).
    const std::atomic<bool>* stop = nullptr;
};

struct FetchRowOutcome {
    int index = 0;     // the catalogue row
    FetchOutcome fetch;
    std::string file;  // the row's image file, as a name in the working directory
    std::string md5;   // after a successful fetch: the image's digest (empty when unreadable)

    bool Succeeded() const { return fetch.Succeeded(); }
};

// The fetch step of a run, on its own.
FetchRowOutcome FetchRow(const FetchRequest& request);

// One catalogue row and the state of its image file.
struct RowState {
    int index = 0;
    std::wstring label;
    std::wstring site;  // the name the row's server goes by
    std::string file;   // the image file's name in the working directory
    bool present = false;
    std::string md5;    // when present
    FileKind kind = FileKind::Regular;  // not present: what the name is, when no regular file
    int error_number = 0;               // not present: why a regular file could not be read

    // Release rows (3 on) have no file in the working directory; instead:
    bool release = false;
    std::string id;
    std::string repository;                   // OWNER/NAME
    std::optional<ResolvedRelease> resolved;  // the release last resolved, from the cache
    std::optional<ReleaseOutcome> refresh;    // with a refresh: how bringing it up to date went
};

struct RowList {
    std::vector<RowState> rows;  // in list order; the ones looked at before a stop
    bool cancelled = false;      // stopped before the last row
};

struct ListRequest {
    ServerSettings servers = CompiledServerSettings();
    const Catalogue* catalogue = nullptr;  // null: the built-in rows
    // Bring each release row's zip up to date first, as `fetch` does; the
    // only case in which a list goes to the network.
    bool refresh = false;
    ProgressObserver* progress = nullptr;  // the refresh's downloads
    TransferTuning tuning{};
    const std::atomic<bool>* cancel = nullptr;
};

// Every row. Rows 0-2 with their local file: missing, present with its MD5,
// no regular file (never opened), or unreadable. Release rows with the
// release last resolved, from the cache alone unless refreshed.
RowList ListRows(const ListRequest& request);
RowList ListRows(const ServerSettings& servers = CompiledServerSettings(),
                 const std::atomic<bool>* cancel = nullptr);

}  // namespace vantrel
