#pragma once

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

struct ExtractionLimits {
    std::uint64_t entry = kEntrySizeLimit;
    std::uint64_t archive = kArchiveSizeLimit;
};

// The part of an entry name after its last '/' or '\', or the whole name.
std::string OutputName(const std::string& entryName);

// Why an entry of this output name is never extracted, whatever it holds:
// nothing is left of the name, or it begins with "." (".", ".." and hidden
// files such as ".bashrc" alike). nullopt for a name that may be written.
std::optional<EntrySkip> RefusedName(const std::string& outputName);

// One archive, extracted flat: folders are not created, every file entry lands
// in the directory under its output name, and a later entry of an output name
// replaces an earlier one. Each entry streams through a fixed block into a
// temporary file beside its destination and is renamed over it only once
// complete and intact, so an entry that fails or is refused leaves an existing
// file exactly as it was. Each entry may record at most limits.entry bytes,
// and all entries together may deliver at most limits.archive.
class FlatExtraction {
public:
    explicit FlatExtraction(const std::string& archivePath, ExtractionLimits limits = {});

    // Whether the file reads as a zip archive.
    bool Readable() const { return m_readable; }
    const std::vector<std::string>& FileEntries() const { return m_names; }
    // The last file entry whose output name is `outputName`: the one that a
    // flat extraction would leave under that name.
    std::optional<std::string> LastEntryNamed(const std::string& outputName) const;

    // Streams the entry of this stored name into `file`, charged against the
    // archive's total. nullopt when the whole, intact entry was written; else
    // why not (with WriteFailed, the errno of the failed write).
    std::optional<SkippedEntry> ExtractEntry(const std::string& name, std::FILE* file);

    // Extracts every file entry into `directory` in archive order, except
    // those whose output name is in `done` (extracted already, left out
    // silently) and those in `reserved` (left out as ReservedName). Each entry
    // left out for another reason is added to `skipped`. Returns the number of
    // files written.
    std::size_t ExtractAll(const std::string& directory, const std::set<std::string>& done,
                           const std::set<std::string>& reserved,
                           std::vector<SkippedEntry>& skipped);

private:
    CZipReader m_reader;
    ExtractionLimits m_limits;
    bool m_readable = false;
    std::vector<std::string> m_names;
    std::uint64_t m_delivered = 0;
};

// The whole archive at `archivePath` flat into `directory`, as above. An
// archive that does not read as zip extracts nothing. Returns the number of
// files written.
std::size_t ExtractFlat(const std::string& archivePath, const std::string& directory);

}  // namespace vantrel
