#include "FlatExtraction.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_map>

#include "DisplayText.h"
#include "ImageReplacement.h"
#include "PlatformFiles.h"
#include "TemporaryFile.h"

namespace vantrel {

std::string OutputName(const std::string& entryName)
{
    const auto separator = entryName.find_last_of("/\\");
    return separator == std::string::npos ? entryName : entryName.substr(separator + 1);
}

std::optional<EntrySkip> RefusedName(const std::string& outputName)
{
    if (outputName.empty())
        return EntrySkip::NoName;
    // "." and ".." would name the directory itself or its parent; the others
    // are the hidden files of a home directory (.bashrc, .profile, .ssh).
    if (outputName.front() == '.')
        return EntrySkip::HiddenName;
    return std::nullopt;
}

std::optional<EntrySkip> RefusedEntryName(const std::string& entryName)
{
    if (entryName.size() > kEntryNameLimit)
        return EntrySkip::NameTooLong;
    const std::string outputName = OutputName(entryName);
    if (const auto refused = RefusedName(outputName))
        return refused;
    if (!IsPrintableUtf8(outputName))
        return EntrySkip::UnsafeName;
    return std::nullopt;
}

std::string FoldedName(const std::string& outputName)
{
    std::string folded = outputName;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

FlatExtraction::FlatExtraction(const std::string& archivePath, ExtractionLimits limits,
                               const std::atomic<bool>* stop)
    : m_limits(limits), m_stop(stop)
{
    m_reader.Open(archivePath, limits.entries);
    m_names = m_reader.FileEntries();
    m_readable = m_reader.IsOpen();
}

ImageLookup FlatExtraction::FindOutputName(const std::string& outputName) const
{
    ImageLookup lookup;
    const auto& entries = m_reader.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].directory || OutputName(entries[i].name) != outputName)
            continue;
        if (lookup.count++ == 0)
            lookup.index = i;
    }
    return lookup;
}

std::optional<std::string> FlatExtraction::LastEntryNamed(const std::string& outputName) const
{
    const auto found = std::find_if(m_names.rbegin(), m_names.rend(), [&](const std::string& name) {
        return OutputName(name) == outputName;
    });
    if (found == m_names.rend())
        return std::nullopt;
    return *found;
}

std::optional<SkippedEntry> FlatExtraction::ExtractEntry(const std::string& name, std::FILE* file)
{
    const auto& entries = m_reader.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return ExtractEntryAt(i, file);
    return SkippedEntry{name, EntrySkip::Unreadable};
}

std::optional<SkippedEntry> FlatExtraction::ExtractEntryAt(std::size_t index, std::FILE* file)
{
    const std::string& name = m_reader.Entries().at(index).name;
    if (StopAsked()) {
        m_stopped = true;
        return SkippedEntry{name, EntrySkip::Stopped};
    }
    m_reader.OpenEntryAt(index);
    const auto recorded = m_reader.OpenEntrySize();
    if (!recorded)
        return SkippedEntry{name, EntrySkip::Unreadable};
    const std::uint64_t remaining = m_limits.archive - m_delivered;
    int writeError = 0;
    const EntryReadResult read = m_reader.ReadCurrent(
        [&](const char* data, std::size_t length) {
            if (StopAsked()) {
                m_stopped = true;
                return false;
            }
            if (std::fwrite(data, 1, length, file) == length)
                return true;
            writeError = errno;
            return false;
        },
        std::min(m_limits.entry, remaining));
    m_delivered += read.bytes;
    switch (read.status) {
    case EntryRead::Complete:
        return std::nullopt;
    case EntryRead::NotOpen:
        return SkippedEntry{name, EntrySkip::Unreadable};
    case EntryRead::TooLarge:
        return SkippedEntry{
            name, *recorded > m_limits.entry ? EntrySkip::TooLarge : EntrySkip::PastArchiveLimit};
    case EntryRead::Damaged:
        return SkippedEntry{name, EntrySkip::Damaged};
    case EntryRead::WriteFailed:
        if (m_stopped)
            return SkippedEntry{name, EntrySkip::Stopped};
        return SkippedEntry{name, EntrySkip::WriteFailed, writeError};
    }
    return SkippedEntry{name, EntrySkip::Damaged};
}

namespace {

// Extracted files waiting for their rename. Syncing each file alone costs a
// journal commit per file, which for thousands of small files takes minutes;
// one syncfs for a batch puts all of their bytes on the disk at once, and
// only then are they renamed into place, so that no name ever points at
// bytes that a power cut could lose.
constexpr std::size_t kRenameBatch = 512;

struct Pending {
    std::unique_ptr<TemporaryFile> file;
    std::string name;  // the entry's stored name
};

// Syncs the batch's bytes and renames each file into place; the number renamed.
std::size_t CommitBatch(const std::string& directory, std::vector<Pending>& batch,
                        std::vector<SkippedEntry>& skipped)
{
    if (batch.empty())
        return 0;
    // Where the file system cannot be synced as a whole, each file was
    // synced as it closed.
    const bool synced = SyncFileSystemOf(directory);
    const int syncError = errno;
    std::size_t renamed = 0;
    for (Pending& pending : batch) {
        if (!synced) {
            skipped.push_back({pending.name, EntrySkip::WriteFailed, syncError});
            continue;
        }
        if (!pending.file->Commit()) {
            skipped.push_back({pending.name, EntrySkip::WriteFailed, errno});
            continue;
        }
        ++renamed;
    }
    batch.clear();
    return renamed;
}

}  // namespace

std::size_t FlatExtraction::ExtractAll(const std::string& directory,
                                       const std::set<std::string>& done,
                                       const std::set<std::string>& reserved,
                                       std::vector<SkippedEntry>& skipped)
{
    // Folded output name -> the stored name of the entry that owns it. The
    // names extracted already and the reserved ones own theirs from the start.
    std::unordered_map<std::string, std::string> owners;
    std::set<std::string> reservedFolded;
    for (const auto& name : reserved)
        reservedFolded.insert(FoldedName(name));
    for (const auto& name : done)
        owners.emplace(FoldedName(name), name);

    std::size_t written = 0;
    std::vector<Pending> batch;
    const auto& entries = m_reader.Entries();
    for (std::size_t index = 0; index < entries.size(); ++index) {
        if (entries[index].directory)
            continue;
        if (StopAsked()) {
            m_stopped = true;
            break;
        }
        const std::string& name = entries[index].name;
        if (const auto refused = RefusedEntryName(name)) {
            skipped.push_back({name, *refused});
            continue;
        }
        const std::string outputName = OutputName(name);
        if (done.count(outputName))
            continue;
        const std::string folded = FoldedName(outputName);
        if (reserved.count(outputName) || reservedFolded.count(folded)) {
            skipped.push_back({name, EntrySkip::ReservedName});
            continue;
        }
        const auto [owner, first] = owners.emplace(folded, name);
        if (!first && OutputName(owner->second) != outputName) {
            skipped.push_back({name, EntrySkip::CaseClash, 0, owner->second});
            continue;
        }
        const std::string destination = directory + "/" + outputName;
        // A file that may not be written keeps its contents, as it would if
        // it were opened for writing in place.
        FileKind kind = FileKind::Regular;
        if (!MayReplace(destination, &kind)) {
            if (kind != FileKind::Regular)
                skipped.push_back({name, EntrySkip::NotRegularFile, 0, {}, kind});
            else
                skipped.push_back({name, EntrySkip::NotReplaceable, errno});
            continue;
        }
        // A later entry of this name must not be renamed before this one.
        auto output = std::make_unique<TemporaryFile>(destination);
        if (!output->Created()) {
            skipped.push_back({name, EntrySkip::WriteFailed, output->CreateError()});
            continue;
        }
        if (auto skip = ExtractEntryAt(index, output->File())) {
            if (skip->reason == EntrySkip::Stopped)
                break;
            skipped.push_back(std::move(*skip));
            continue;
        }
        if (SyncsWholeFileSystem())
            output->DeferSync();
        if (!output->Close()) {
            skipped.push_back({name, EntrySkip::WriteFailed, errno});
            continue;
        }
        batch.push_back({std::move(output), name});
        if (batch.size() == kRenameBatch)
            written += CommitBatch(directory, batch, skipped);
    }
    // The files complete before a stop are kept too.
    written += CommitBatch(directory, batch, skipped);
    if (!m_stopped && m_reader.MoreEntries())
        skipped.push_back({m_reader.FirstEntryPastLimit(), EntrySkip::PastEntryLimit});
    // Every rename above survives a power cut from here on.
    if (written > 0)
        SyncParentDirectory(directory + "/.");
    return written;
}

std::size_t ExtractFlat(const std::string& archivePath, const std::string& directory)
{
    FlatExtraction extraction(archivePath);
    std::vector<SkippedEntry> skipped;
    return extraction.ExtractAll(directory, {}, {}, skipped);
}

}  // namespace vantrel
