#include "FlatExtraction.h"

#include <algorithm>
#include <cerrno>

#include "ImageReplacement.h"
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

FlatExtraction::FlatExtraction(const std::string& archivePath, ExtractionLimits limits)
    : m_limits(limits)
{
    m_reader.Open(archivePath);
    m_names = m_reader.FileEntries();
    m_readable = m_reader.IsOpen();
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
    m_reader.OpenEntry(name);
    const auto recorded = m_reader.OpenEntrySize();
    if (!recorded)
        return SkippedEntry{name, EntrySkip::Unreadable};
    const std::uint64_t remaining = m_limits.archive - m_delivered;
    int writeError = 0;
    const EntryReadResult read = m_reader.ReadCurrent(
        [&](const char* data, std::size_t length) {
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
        return SkippedEntry{name, EntrySkip::WriteFailed, writeError};
    }
    return SkippedEntry{name, EntrySkip::Damaged};
}

std::size_t FlatExtraction::ExtractAll(const std::string& directory,
                                       const std::set<std::string>& done,
                                       const std::set<std::string>& reserved,
                                       std::vector<SkippedEntry>& skipped)
{
    std::size_t written = 0;
    for (const std::string& name : m_names) {
        const std::string outputName = OutputName(name);
        if (const auto refused = RefusedName(outputName)) {
            skipped.push_back({name, *refused});
            continue;
        }
        if (done.count(outputName))
            continue;
        if (reserved.count(outputName)) {
            skipped.push_back({name, EntrySkip::ReservedName});
            continue;
        }
        const std::string destination = directory + "/" + outputName;
        // A file that may not be written keeps its contents, as it would if
        // it were opened for writing in place.
        if (!MayReplace(destination)) {
            skipped.push_back({name, EntrySkip::NotReplaceable, errno});
            continue;
        }
        TemporaryFile output(destination);
        if (!output.Created()) {
            skipped.push_back({name, EntrySkip::WriteFailed, output.CreateError()});
            continue;
        }
        if (auto skip = ExtractEntry(name, output.File())) {
            skipped.push_back(std::move(*skip));
            continue;
        }
        if (!output.Commit()) {
            skipped.push_back({name, EntrySkip::WriteFailed, errno});
            continue;
        }
        ++written;
    }
    return written;
}

std::size_t ExtractFlat(const std::string& archivePath, const std::string& directory)
{
    FlatExtraction extraction(archivePath);
    std::vector<SkippedEntry> skipped;
    return extraction.ExtractAll(directory, {}, {}, skipped);
}

}  // namespace vantrel
