#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Progress.h"

namespace vantrel {

// What one SD card archive may hold. A real card archive (apps, maps,
// frequency lists) has a few thousand entries and a few hundred MiB.
inline constexpr std::uint64_t kCardEntryLimit = 100000;
inline constexpr std::uint64_t kCardSizeLimit = std::uint64_t{4} << 30;

struct CardLimits {
    std::uint64_t entries = kCardEntryLimit;
    std::uint64_t total = kCardSizeLimit;  // the file entries' recorded sizes together
};

// Why an archive entry is not put into the folder.
enum class CardSkip {
    AbsoluteName,     // begins with '/' or a drive letter ("C:")
    ParentComponent,  // has a ".." component
    Link,             // records a symbolic link
    SpecialFile,      // records a device, a FIFO or a socket
    FatName,          // a name FAT cannot hold (see HostileName)
    CaseTwin,         // an earlier entry has this name, or one that differs only in case
    Damaged,          // cannot be opened, does not inflate, inflates past its size or fails its CRC
    PathBlocked,      // in the folder, something other than a folder stands where its folder goes,
                      // or other than a plain file where it goes (a link, a folder, a device)
    ReadOnlyFile,     // the folder's file of its name may not be written
};

struct CardSkipped {
    std::string name;  // as stored in the archive, unescaped
    CardSkip reason;
    bool operator==(const CardSkipped&) const = default;
};

// Why the folder was not brought up to the archive. Nothing is written for
// any failure before NoSpace; from WriteFailed on, the files written until
// then are whole and in place, and no temporary file is left.
enum class CardFailure {
    None,
    FolderMissing,      // the folder does not exist (error_number)
    NotADirectory,      // it is not a folder
    NotWritable,        // it may not be written (error_number: EACCES, EROFS)
    ArchiveUnreadable,  // the archive does not read as zip, or its directory breaks off
    TooManyEntries,     // it has more entries than limits.entries (found, limit)
    TooLarge,           // its files record more than limits.total (found, limit)
    SpaceUnknown,       // the folder's free space cannot be learned (error_number)
    NoSpace,            // the files to write need more than is free (needed, available)
    ReadFailed,         // a file in the folder could not be read to compare it (path, error_number)
    WriteFailed,        // a file or folder could not be written (path, error_number)
    SyncFailed,         // syncfs failed: what was written may not all be on the card
    Interrupted,        // the stop flag was seen; stopped after a whole file
};

struct CardFreeSpace {
    std::uint64_t available = 0;  // bytes that an unprivileged writer may still use
    std::uint64_t block = 1;      // allocation unit: every file takes whole ones
};
// The free space of the file system holding `folder`; nullopt (errno set)
// when it cannot be learned.
using FreeSpaceQuery = std::function<std::optional<CardFreeSpace>(const std::string& folder)>;

struct CardOptions {
    CardLimits limits;
    ProgressObserver* progress = nullptr;  // CardCompare, then CardWrite; and the stop flag
    FreeSpaceQuery free_space;             // null: the system's own figure
};

struct CardOutcome {
    CardFailure failure = CardFailure::None;
    std::string path;      // the file or folder a failure is about
    int error_number = 0;  // its errno
    std::uint64_t needed = 0;     // bytes the new and changed files take, in whole blocks
    std::uint64_t available = 0;  // bytes free on the folder's file system
    std::uint64_t found = 0;      // with TooManyEntries and TooLarge: the archive's number
    std::uint64_t limit = 0;      // ... and the limit it passed
    long file_system = 0;  // the folder's file system, as Linux's statfs numbers it
    bool fat = false;      // which is FAT or exFAT; otherwise a PortaPack cannot read the card
    std::size_t added = 0;      // files new in the folder
    std::size_t updated = 0;    // files replaced with the archive's content
    std::size_t unchanged = 0;  // files that already held the archive's content
    std::size_t to_write = 0;   // files planned as new or updated (how far a stop got)
    std::uint64_t bytes_written = 0;
    std::vector<CardSkipped> skipped;

    bool Succeeded() const { return failure == CardFailure::None; }
};

// Whether a statfs f_type is FAT (vfat, msdos) or exFAT.
bool IsFatFamily(long fileSystemType);

// Why an entry of this stored name is never written, from the name alone:
// an absolute name, a ".." component, or one FAT cannot hold (control
// characters, any of <>:"\|?*, a part that is empty, ".", ends in a dot or a
// space, is not UTF-8, or is longer than 255 characters; or a whole name
// longer than 4,095 bytes). nullopt when the name may be written.
std::optional<CardSkip> HostileName(const std::string& name);

// The checks of the folder alone, before anything is fetched for it: it
// exists, is a folder and may be written (else FolderMissing, NotADirectory
// or NotWritable), and the kind of its file system.
CardOutcome CheckCardFolder(const std::string& folder);

// Merges the zip archive at `archive` into `folder`: folders are made as
// needed, a file that already holds its entry's content (its size, then the
// CRC-32 the archive records for it) is left alone, a
// different one is replaced through a temporary file beside it, and nothing
// that the archive does not name is touched or deleted. Every check (the
// folder, the archive's limits, each entry's name and type, the free space)
// comes before the first write. Files are not synced one by one; the folder's
// file system is synced once at the end, before success is reported. The
// stop flag is read between files, so a stop leaves every file whole.
CardOutcome InstallCard(const std::string& archive, const std::string& folder,
                        const CardOptions& options = {});

}  // namespace vantrel
