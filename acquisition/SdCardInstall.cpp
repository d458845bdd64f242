#include "SdCardInstall.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

#include <zlib.h>

#include "DisplayText.h"
#include "FileHandle.h"
#include "PlatformFiles.h"
#include "TemporaryFile.h"
#include "ZipReader.h"

namespace vantrel {

namespace {

constexpr long kMsdosMagic = 0x4d44;       // vfat and msdos
constexpr long kExfatMagic = 0x2011BAB0;   // the kernel's exfat

// Zip hosts whose external attributes carry a Unix mode in their high half.
constexpr int kHostUnix = 3;
constexpr int kHostDarwin = 19;
// The file types of such a mode, as Unix numbers them on every system (the
// archive's, not this system's: Windows has no S_IFLNK).
constexpr unsigned kModeType = 0170000;
constexpr unsigned kModeSocket = 0140000;
constexpr unsigned kModeLink = 0120000;
constexpr unsigned kModeBlock = 0060000;
constexpr unsigned kModeCharacter = 0020000;
constexpr unsigned kModeFifo = 0010000;

// Card files are read in blocks of this size to be compared.
constexpr std::size_t kCompareBlock = 256 * 1024;

// A FAT long name holds up to 255 UTF-16 units.
constexpr std::size_t kFatNameUnits = 255;
// Longer names pass the system's path limit (PATH_MAX) inside any folder.
constexpr std::size_t kNameBytes = 4095;

// Whether `part` is UTF-8 without control characters (C0, DEL, C1), and how
// many UTF-16 units it takes.
bool DecodesCleanly(std::string_view part, std::size_t& units)
{
    units = 0;
    for (std::size_t i = 0; i < part.size();) {
        const std::size_t length = PrintableUtf8Length(part, i);
        if (length == 0)
            return false;
        // Only the four-byte forms lie past U+FFFF and take a surrogate pair.
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return true;
}

bool FatHolds(std::string_view part)
{
    if (part.empty() || part == ".")
        return false;
    // FAT drops a trailing dot or space, so "a." would land on "a".
    if (part.back() == '.' || part.back() == ' ')
        return false;
    if (part.find_first_of("<>:\"\\|?*") != std::string_view::npos)
        return false;
    std::size_t units = 0;
    return DecodesCleanly(part, units) && units <= kFatNameUnits;
}

// The entry's path without a folder entry's trailing '/'.
std::string_view PathOf(const ZipEntryInfo& entry)
{
    std::string_view path = entry.name;
    if (entry.directory)
        path.remove_suffix(1);
    return path;
}

std::optional<CardSkip> HostileType(const ZipEntryInfo& entry)
{
    const int host = entry.made_by >> 8;
    if (host != kHostUnix && host != kHostDarwin)
        return std::nullopt;
    const unsigned type = (entry.external >> 16) & kModeType;
    if (type == kModeLink)
        return CardSkip::Link;
    if (type == kModeCharacter || type == kModeBlock || type == kModeFifo || type == kModeSocket)
        return CardSkip::SpecialFile;
    return std::nullopt;
}

// FAT compares names without regard to case; ASCII is what it folds for sure.
std::string Folded(std::string_view path)
{
    std::string folded(path);
    for (char& c : folded)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

std::string_view ParentOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::uint64_t WholeBlocks(std::uint64_t bytes, std::uint64_t block)
{
    if (block <= 1)
        return bytes;
    return (bytes + block - 1) / block * block;
}

std::optional<CardFreeSpace> SystemFreeSpace(const std::string& folder)
{
    CardFreeSpace space{};
    if (!FreeSpaceOf(folder, space.available, space.block))
        return std::nullopt;
    return space;
}

enum class Spot { Missing, Folder, Blocked };

struct Step {
    ZipEntryInfo entry;
    std::string path;      // inside the folder, without a trailing '/'
    bool replaces = false;  // a file of its name is there
    bool sameSize = false;  // ... of the entry's size, so it may hold the same content
};

// One merge of an archive into a folder: the checks, the plan, the
// comparison, the space check, the writes and the final sync, in that order.
class CardRun {
public:
    CardRun(const std::string& archive, const std::string& folder, const CardOptions& options)
        : m_archive(archive), m_folder(folder), m_options(options) {}

    CardOutcome Run()
    {
        if (CheckFolder() && OpenArchive() && Walk() && Inspect() && Compare() && CheckSpace())
            Write();
        return std::move(m_out);
    }

private:
    bool Fail(CardFailure failure, std::string path = {}, int error = 0)
    {
        m_out.failure = failure;
        m_out.path = std::move(path);
        m_out.error_number = error;
        return false;
    }
    bool StopRequested() const
    {
        return m_options.progress && m_options.progress->StopRequested();
    }
    void Report(ProgressPhase phase, std::uint64_t done, std::uint64_t total) const
    {
        if (m_options.progress)
            m_options.progress->OnProgress(phase, done, total);
    }
    void Skip(const ZipEntryInfo& entry, CardSkip reason)
    {
        m_out.skipped.push_back({entry.name, reason});
    }
    std::string Full(std::string_view path) const
    {
        return path.empty() ? m_folder : m_folder + "/" + std::string(path);
    }

    bool CheckFolder()
    {
        m_out = CheckCardFolder(m_folder);
        return m_out.Succeeded();
    }

    bool OpenArchive()
    {
        m_reader.Open(m_archive);
        const auto count = m_reader.EntryCount();
        if (!m_reader.IsOpen() || !count)
            return Fail(CardFailure::ArchiveUnreadable, m_archive);
        if (*count > m_options.limits.entries) {
            m_out.found = *count;
            m_out.limit = m_options.limits.entries;
            return Fail(CardFailure::TooManyEntries, m_archive);
        }
        m_count = *count;
        return true;
    }

    // One pass over the central directory: the name and type rules, and
    // the names that a FAT card would hold twice.
    bool Walk()
    {
        std::unordered_set<std::string> files;
        std::unordered_set<std::string> folders;
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < m_count; ++i) {
            if (!(i == 0 ? m_reader.GoToFirstEntry() : m_reader.GoToNextEntry()))
                return Fail(CardFailure::ArchiveUnreadable, m_archive);
            auto entry = m_reader.CurrentEntry();
            if (!entry)
                return Fail(CardFailure::ArchiveUnreadable, m_archive);
            if (auto reason = HostileName(entry->name)) {
                Skip(*entry, *reason);
                continue;
            }
            if (auto reason = HostileType(*entry)) {
                Skip(*entry, *reason);
                continue;
            }
            const std::string_view path = PathOf(*entry);
            if (!Claim(Folded(path), entry->directory, files, folders)) {
                Skip(*entry, CardSkip::CaseTwin);
                continue;
            }
            if (!entry->directory)
                total += entry->size;
            std::string inside(path);  // before the entry, which it points into, moves
            m_steps.push_back({std::move(*entry), std::move(inside)});
        }
        if (total > m_options.limits.total) {
            m_out.found = total;
            m_out.limit = m_options.limits.total;
            return Fail(CardFailure::TooLarge, m_archive);
        }
        return true;
    }

    // Takes the folded `key` for a file or a folder, and its parents for
    // folders. false when FAT would see it twice: a file of an earlier
    // file's or folder's name, a folder of a file's name, or a file inside
    // what is a file already. A folder named again is no clash.
    static bool Claim(const std::string& key, bool folder, std::unordered_set<std::string>& files,
                      std::unordered_set<std::string>& folders)
    {
        if (files.count(key) || (!folder && folders.count(key)))
            return false;
        for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            if (files.count(key.substr(0, slash)))
                return false;
        (folder ? folders : files).insert(key);
        for (auto slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            folders.insert(key.substr(0, slash));
        return true;
    }

    // What stands in the folder at `path`, a folder inside it; each folder
    // is looked at once, and a missing folder's inside is not looked at.
    Spot FolderSpot(std::string_view path)
    {
        if (path.empty())
            return Spot::Folder;
        const std::string key(path);
        if (const auto known = m_spots.find(key); known != m_spots.end())
            return known->second;
        Spot spot = FolderSpot(ParentOf(path));
        if (spot == Spot::Folder) {
            switch (KindOf(Full(path), false)) {
            case PathKind::Missing: spot = Spot::Missing; break;
            case PathKind::Folder: spot = Spot::Folder; break;
            default: spot = Spot::Blocked; break;
            }
        }
        if (spot == Spot::Missing)
            ++m_newFolders;
        m_spots.emplace(key, spot);
        return spot;
    }

    // Sorts the planned entries into new, changed, perhaps unchanged (same
    // size: compared next) and skipped.
    bool Inspect()
    {
        std::vector<Step> kept;
        for (Step& step : m_steps) {
            if (step.entry.directory) {
                if (FolderSpot(step.path) == Spot::Blocked)
                    Skip(step.entry, CardSkip::PathBlocked);
                else
                    kept.push_back(std::move(step));
                continue;
            }
            const Spot parent = FolderSpot(ParentOf(step.path));
            if (parent == Spot::Blocked) {
                Skip(step.entry, CardSkip::PathBlocked);
                continue;
            }
            if (parent == Spot::Folder) {
                const std::string full = Full(step.path);
                std::uint64_t size = 0;
                const PathKind kind = KindOf(full, false, &size);
                if (kind == PathKind::Unknown)
                    return Fail(CardFailure::ReadFailed, full, errno);
                if (kind != PathKind::Missing) {
                    if (kind != PathKind::RegularFile) {
                        Skip(step.entry, CardSkip::PathBlocked);
                        continue;
                    }
                    if (!MayWriteFile(full)) {
                        Skip(step.entry, CardSkip::ReadOnlyFile);
                        continue;
                    }
                    step.replaces = true;
                    step.sameSize = size == step.entry.size;
                    if (step.sameSize)
                        m_compareBytes += step.entry.size;
                }
            }
            kept.push_back(std::move(step));
        }
        m_steps = std::move(kept);
        return true;
    }

    // Whether the file at `full`, of the entry's size, holds the entry's
    // content, by the CRC-32 that the archive records for it. That needs
    // no inflating, which is most of the cost of a second run over a
    // card; the archive itself is checked by its digest, and every entry
    // that is written is checked against the same CRC. nullopt after a
    // read error (m_out set).
    std::optional<bool> SameContent(const Step& step, const std::string& full)
    {
        FileDescriptor fd(OpenFile(full, OpenMode::ProbeReadNoFollow));
        if (!fd.Valid()) {
            Fail(CardFailure::ReadFailed, full, errno);
            return std::nullopt;
        }
        std::uint64_t size = 0;
        if (!IsRegularFile(fd.Get(), &size) || size != step.entry.size)
            return false;
        uLong crc = ::crc32_z(0, nullptr, 0);
        std::uint64_t seen = 0;
        while (seen < step.entry.size) {
            const ssize_t got = ::read(fd.Get(), m_block.get(), kCompareBlock);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                Fail(CardFailure::ReadFailed, full, errno);
                return std::nullopt;
            }
            if (got == 0)
                return false;  // cut short since it was looked at
            crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(m_block.get()),
                            static_cast<z_size_t>(got));
            seen += static_cast<std::uint64_t>(got);
            m_compared += static_cast<std::uint64_t>(got);
            Report(ProgressPhase::CardCompare, m_compared, m_compareBytes);
        }
        return seen == step.entry.size && static_cast<std::uint32_t>(crc) == step.entry.crc;
    }

    bool Compare()
    {
        if (m_compareBytes != 0)
            Report(ProgressPhase::CardCompare, 0, m_compareBytes);
        std::vector<Step> kept;
        for (Step& step : m_steps) {
            if (step.sameSize) {
                if (StopRequested())
                    return Fail(CardFailure::Interrupted);
                const auto same = SameContent(step, Full(step.path));
                if (!same)
                    return false;
                if (*same) {
                    ++m_out.unchanged;
                    continue;
                }
            }
            kept.push_back(std::move(step));
        }
        m_steps = std::move(kept);
        return true;
    }

    bool CheckSpace()
    {
        const auto space = m_options.free_space ? m_options.free_space(m_folder)
                                                : SystemFreeSpace(m_folder);
        if (!space)
            return Fail(CardFailure::SpaceUnknown, m_folder, errno);
        std::uint64_t needed = m_newFolders * space->block;
        for (const Step& step : m_steps) {
            if (!step.entry.directory) {
                needed += WholeBlocks(step.entry.size, space->block);
                m_writeBytes += step.entry.size;
                ++m_out.to_write;
            }
        }
        m_out.needed = needed;
        m_out.available = space->available;
        if (needed > space->available)
            return Fail(CardFailure::NoSpace, m_folder);
        return true;
    }

    // Makes the folders of `path` that are missing. false skips the entry
    // (something else stands in the way) or fails the run (m_out set).
    bool MakeFolders(std::string_view path, const ZipEntryInfo& entry)
    {
        if (path.empty() || m_made.count(std::string(path)))
            return true;
        if (!MakeFolders(ParentOf(path), entry))
            return false;
        const std::string full = Full(path);
        if (!MakeFolder(full)) {
            if (errno != EEXIST)
                return Fail(CardFailure::WriteFailed, full, errno);
            if (KindOf(full, false) != PathKind::Folder) {
                Skip(entry, CardSkip::PathBlocked);
                return false;
            }
        } else {
            m_touched = true;
        }
        m_made.emplace(path);
        return true;
    }

    // Writes one entry through a temporary file beside its destination.
    // false ends the run (m_out set); a damaged entry is skipped.
    bool WriteFile(const Step& step)
    {
        const std::string full = Full(step.path);
        TemporaryFile output(full);
        if (!output.Created())
            return Fail(CardFailure::WriteFailed, full, output.CreateError());
        if (SyncsWholeFileSystem())
            output.DeferSync();  // Sync() puts them all on the card at the end
        if (!m_reader.OpenEntryAt(step.entry)) {
            Skip(step.entry, CardSkip::Damaged);
            return true;
        }
        int writeError = 0;
        const EntryReadResult read = m_reader.ReadCurrent(
            [&](const char* data, std::size_t length) {
                if (std::fwrite(data, 1, length, output.File()) != length) {
                    writeError = errno;
                    return false;
                }
                m_out.bytes_written += length;
                Report(ProgressPhase::CardWrite, m_out.bytes_written, m_writeBytes);
                return true;
            },
            step.entry.size);
        if (read.status == EntryRead::WriteFailed)
            return Fail(CardFailure::WriteFailed, full, writeError);
        if (read.status != EntryRead::Complete) {
            // Its bytes so far are not the entry's: take them back off the count.
            m_out.bytes_written -= read.bytes;
            Skip(step.entry, CardSkip::Damaged);
            return true;
        }
        if (!output.Commit())
            return Fail(CardFailure::WriteFailed, full, errno);
        m_touched = true;
        ++(step.replaces ? m_out.updated : m_out.added);
        return true;
    }

    void Write()
    {
        // Nothing to copy shows no copy phase (one that never ends).
        if (m_writeBytes != 0)
            Report(ProgressPhase::CardWrite, 0, m_writeBytes);
        for (const Step& step : m_steps) {
            if (StopRequested()) {
                Fail(CardFailure::Interrupted);
                break;
            }
            const std::string_view folder = step.entry.directory ? std::string_view(step.path)
                                                                 : ParentOf(step.path);
            if (!MakeFolders(folder, step.entry)) {
                if (m_out.failure != CardFailure::None)
                    break;
                continue;
            }
            if (!step.entry.directory && !WriteFile(step))
                break;
        }
        if (m_touched)
            Sync();
    }

    void Sync()
    {
        if (!SyncFileSystemOf(m_folder) && m_out.failure == CardFailure::None)
            Fail(CardFailure::SyncFailed, m_folder, errno);
    }

    const std::string& m_archive;
    const std::string& m_folder;
    const CardOptions& m_options;
    CardOutcome m_out;
    CZipReader m_reader;
    std::uint64_t m_count = 0;
    std::vector<Step> m_steps;
    std::unordered_map<std::string, Spot> m_spots;
    std::unordered_set<std::string> m_made;
    bool m_touched = false;  // a folder was made or a file renamed into place
    std::uint64_t m_newFolders = 0;
    std::unique_ptr<char[]> m_block = std::make_unique<char[]>(kCompareBlock);
    std::uint64_t m_compareBytes = 0;
    std::uint64_t m_compared = 0;
    std::uint64_t m_writeBytes = 0;
};

}  // namespace

bool IsFatFamily(long fileSystemType)
{
    return fileSystemType == kMsdosMagic || fileSystemType == kExfatMagic;
}

std::optional<CardSkip> HostileName(const std::string& name)
{
    if (name.empty() || name.size() > kNameBytes)
        return CardSkip::FatName;
    if (name.front() == '/' || name.front() == '\\' ||
        (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':'))
        return CardSkip::AbsoluteName;
    std::string_view path = name;
    if (path.back() == '/')
        path.remove_suffix(1);
    bool fatHolds = true;
    for (std::size_t start = 0;;) {
        const auto slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                               : slash - start);
        if (part == "..")
            return CardSkip::ParentComponent;
        fatHolds = fatHolds && FatHolds(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (!fatHolds)
        return CardSkip::FatName;
    return std::nullopt;
}

CardOutcome CheckCardFolder(const std::string& folder)
{
    CardOutcome out;
    const auto fail = [&](CardFailure failure, int error) {
        out.failure = failure;
        out.path = folder;
        out.error_number = error;
        return out;
    };
    const PathKind kind = KindOf(folder, true);
    if (kind == PathKind::Missing || kind == PathKind::Unknown)
        return fail(CardFailure::FolderMissing, errno);
    if (kind != PathKind::Folder)
        return fail(CardFailure::NotADirectory, ENOTDIR);
    if (!MayWriteInFolder(folder))
        return fail(CardFailure::NotWritable, errno);
    out.file_system = FileSystemTypeOf(folder);
    out.fat = IsFatFamily(out.file_system);
    return out;
}

CardOutcome InstallCard(const std::string& archive, const std::string& folder,
                        const CardOptions& options)
{
    return CardRun(archive, folder, options).Run();
}

}  // namespace vantrel
