#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FetchOutcome.h"
#include "ZipReader.h"

namespace vantrel {

// What one archive may unpack. Both lie far above any firmware archive (a
// 1 MiB image and a few small files), so only a damaged or hostile archive
// reaches them.
inline constexpr std::uint64_t kEntrySizeLimit = 64u << 20;     // one entry
inline constexpr std::uint64_t kArchiveSizeLimit = 256u << 20;  // all entries together
// Entries that one archive may list; a release holds a few hundred files at
// most, and a central directory of empty entries could otherwise make
// millions of files out of a 256 MiB archive.
inline constexpr std::size_t kEntryCountLimit = 100000;
// A stored name this long is never a file of a firmware release.
inline constexpr std::size_t kEntryNameLimit = 255;

struct ExtractionLimits {
    std::uint64_t entry = kEntrySizeLimit;
    std::uint64_t archive = kArchiveSizeLimit;
    std::size_t entries = kEntryCountLimit;
};

// The part of an entry name after its last '/' or '\', or the whole name.
std::string OutputName(const std::string& entryName);

// Why an entry of this output name is never extracted, whatever it holds:
// nothing is left of the name, or it begins with "." (".", ".." and hidden
// files such as ".bashrc" alike). nullopt for a name that may be written.
std::optional<EntrySkip> RefusedName(const std::string& outputName);

// The same for a whole stored name: 256 bytes or more, a file name with a
// control character or invalid UTF-8, then RefusedName of its output name.
std::optional<EntrySkip> RefusedEntryName(const std::string& entryName);

// An output name with ASCII letters in lower case: two names that fold alike
// would be one file on a case-insensitive file system (an SD card's FAT).
std::string FoldedName(const std::string& outputName);

// Where the image's entry lies: the number of file entries whose output
// name is exactly the image's, and the index of the first among Entries().
struct ImageLookup {
    std::size_t count = 0;
    std::size_t index = 0;
};

// One archive, extracted flat: folders are not created, every file entry lands
// in the directory under its output name, and a later entry of an output name
// replaces an earlier one; an entry whose output name differs from an earlier
// one only in case is left out (the first is written, both are reported).
// The central directory is read once (at most limits.entries records), and
// each entry is opened from its record: the time taken follows the number of
// entries. A stop flag is checked before each entry and each block. Each entry streams through a fixed block into a
// temporary file beside its destination and is renamed over it only once
// complete and intact, so an entry that fails or is refused leaves an existing
// file exactly as it was. Each entry may record at most limits.entry bytes,
// and all entries together may deliver at most limits.archive.
class FlatExtraction {
public:
    explicit FlatExtraction(const std::string& archivePath, ExtractionLimits limits = {},
                            const std::atomic<bool>* stop = nullptr);

    // Whether the file reads as a zip archive.
    bool Readable() const { return m_readable; }
    const std::vector<std::string>& FileEntries() const { return m_names; }
    // The last file entry whose output name is `outputName`: the one that a
    // flat extraction would leave under that name.
    std::optional<std::string> LastEntryNamed(const std::string& outputName) const;
    // The file entries whose output name is exactly `outputName`.
    ImageLookup FindOutputName(const std::string& outputName) const;
    // The listing stopped at limits.entries with entries left.
    bool MoreEntries() const { return m_reader.MoreEntries(); }
    const std::string& FirstEntryPastLimit() const { return m_reader.FirstEntryPastLimit(); }
    // A stop ended the last extraction.
    bool Stopped() const { return m_stopped; }

    // Streams the entry of this stored name into `file`, charged against the
    // archive's total. nullopt when the whole, intact entry was written; else
    // why not (with WriteFailed, the errno of the failed write).
    std::optional<SkippedEntry> ExtractEntry(const std::string& name, std::FILE* file);
    // The same for the entry at `index` of the reader's listing.
    std::optional<SkippedEntry> ExtractEntryAt(std::size_t index, std::FILE* file);

    // Extracts every file entry into `directory` in archive order, except
    // those whose output name is in `done` (extracted already, left out
    // silently) and those in `reserved` (left out as ReservedName). Each entry
    // left out for another reason is added to `skipped`, and so is the first
    // entry past the entry cap. A stop ends it before the next entry (see
    // Stopped()); the entry in hand leaves no file. The folder is synced once,
    // after the last rename. Returns the number of files written.
    std::size_t ExtractAll(const std::string& directory, const std::set<std::string>& done,
                           const std::set<std::string>& reserved,
                           std::vector<SkippedEntry>& skipped);

private:
    bool StopAsked() const { return m_stop && m_stop->load(); }

    CZipReader m_reader;
    ExtractionLimits m_limits;
    const std::atomic<bool>* m_stop;
    bool m_readable = false;
    bool m_stopped = false;
    std::vector<std::string> m_names;
    std::uint64_t m_delivered = 0;
};

// The whole archive at `archivePath` flat into `directory`, as above. An
// archive that does not read as zip extracts nothing. Returns the number of
// files written.
std::size_t ExtractFlat(const std::string& archivePath, const std::string& directory);

}  // namespace vantrel
