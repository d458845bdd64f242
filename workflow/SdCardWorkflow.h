#pragma once

// A release's SD card content put into a folder: a mounted card, or any
// folder that is copied onto one later.

#include <functional>
#include <optional>
#include <string>

#include "Progress.h"
#include "SdCardInstall.h"

namespace vantrel {

// Brings the card archive up to date (downloaded or from the cache, checked
// against its digest) and gives its path; nullopt when it could not, in
// which case the source keeps why (a front end gets the details from it).
// Its downloads report through `progress`.
using CardArchiveSource = std::function<std::optional<std::string>(ProgressObserver* progress)>;

struct SdCardRequest {
    std::string folder;
    CardArchiveSource archive;
    // The download, then CardCompare and CardWrite; its StopRequested() stops
    // the run between files.
    ProgressObserver* progress = nullptr;
    FreeSpaceQuery free_space;  // null: the folder's own file system
    CardLimits limits{};
    // Told the folder's check once it passed, before the archive is asked
    // for (its file system: a front end notes one that is not FAT).
    std::function<void(const CardOutcome& folder)> folder_checked;
};

struct SdCardRunOutcome {
    // The folder was checked first; when it failed (FolderMissing,
    // NotADirectory, NotWritable), nothing was fetched.
    bool archive_failed = false;  // the source gave no archive; the folder is untouched
    bool stopped_before = false;  // a stop came before the merge began; the folder is untouched
    CardOutcome card;             // the folder's check, then the merge

    bool Succeeded() const { return !archive_failed && !stopped_before && card.Succeeded(); }
};

// Checks the folder, gets the archive, then merges it into the folder
// (InstallCard): the archive is fetched only for a folder that can take it.
SdCardRunOutcome RunSdCard(const SdCardRequest& request);

}  // namespace vantrel
