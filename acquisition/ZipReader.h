#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <unzip.h>

namespace vantrel {

// Entries are streamed through one block of this size; an entry's recorded
// size is never allocated, so a hostile archive cannot make memory follow it.
inline constexpr std::size_t kExtractBlock = 64 * 1024;

// How ReadCurrent ended.
enum class EntryRead {
    Complete,     // every recorded byte arrived, was written, and the CRC matched
    NotOpen,      // no entry is open, or its information cannot be read
    TooLarge,     // it records more than the limit; nothing was read
    Damaged,      // a read error, data cut short of the recorded size, or a CRC mismatch
    WriteFailed,  // the writer refused a block
};

struct EntryReadResult {
    EntryRead status = EntryRead::NotOpen;
    std::uint64_t bytes = 0;  // handed to the writer
};

// What the central directory records about one entry.
struct ZipEntryInfo {
    std::string name;                  // as stored, of any length
    std::uint64_t size = 0;            // uncompressed
    std::uint32_t crc = 0;
    std::uint16_t made_by = 0;         // "version made by": its high byte is the host system
    std::uint32_t external = 0;        // external attributes (Unix mode in the high 16 bits)
    bool directory = false;            // the name ends in '/' or '\'
    // Where the entry stands in the directory, to come back to it in O(1).
    std::uint64_t directory_offset = 0;
    std::uint64_t index = 0;
};

// Takes one block of an entry's bytes; false stops the read.
using EntryWriter = std::function<bool(const char* data, std::size_t length)>;

// No limit on the number of entries listed.
inline constexpr std::size_t kEveryEntry = static_cast<std::size_t>(-1);

// Lists a zip archive's entries and extracts one entry at a time. Open and
// ExtractCurrentTo report no errors: a failure shows only as empty lists or
// nothing written. ReadCurrent tells how an entry ended.
//
// Open walks the central directory once, record after record; every entry is
// then opened from its remembered position, so that unpacking n entries takes
// time in proportion to n. Only a regular file is opened as an archive, and
// without blocking (a FIFO of that name is refused, not waited on).
class CZipReader {
public:
    CZipReader() = default;
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    // Lists at most `entryLimit` entries; MoreEntries() tells whether the
    // archive holds more.
    void Open(const std::string& path, std::size_t entryLimit = kEveryEntry);
    void Close();
    // Whether an archive is open: the last Open read its file as a zip archive.
    bool IsOpen() const { return m_archive != nullptr; }
    const std::vector<std::string>& FileEntries() const { return m_fileEntries; }
    const std::vector<std::string>& DirectoryEntries() const { return m_directoryEntries; }
    // Every listed entry, files and folders, in archive order.
    const std::vector<ZipEntryInfo>& Entries() const { return m_entries; }
    // The listing stopped at its limit with entries left; the first of them.
    bool MoreEntries() const { return m_more; }
    const std::string& FirstEntryPastLimit() const { return m_firstPastLimit; }

    // Makes the first entry of exactly this name (case included) current
    // and opens it; an unknown name leaves no entry open.
    void OpenEntry(const std::string& name);
    // The same for Entries()[index].
    void OpenEntryAt(std::size_t index);
    // Writes the open entry's content to `out` and flushes it. A read error
    // ends the output where it happened. The entry stays open, with nothing
    // more to give.
    CZipReader& ExtractCurrentTo(std::ostream& out);

    // A walk over the central directory, one entry after the next, in
    // archive order: each step costs the same however many entries there
    // are. EntryCount is what the directory's end record claims; a walk can
    // end earlier, at the first record that cannot be read (false).
    std::optional<std::uint64_t> EntryCount() const;
    bool GoToFirstEntry();
    bool GoToNextEntry();
    std::optional<ZipEntryInfo> CurrentEntry() const;
    // Makes the entry that `info` describes current again and opens it.
    bool OpenEntryAt(const ZipEntryInfo& info);

    // The uncompressed size that the open entry records; nullopt when no entry
    // is open or its information cannot be read.
    std::optional<std::uint64_t> OpenEntrySize() const;
    // Streams the open entry into `write` and closes it. An entry that records
    // more than `limit` bytes is refused unread. Only Complete means that the
    // writer got the whole, intact entry.
    EntryReadResult ReadCurrent(const EntryWriter& write, std::uint64_t limit);

private:
    // Reads at most `size` bytes of the open entry into `write`; the number
    // delivered, or -1 after a read error or a refused block (`refused` set).
    std::int64_t Stream(std::uint64_t size, const EntryWriter& write, bool& refused);
    void CloseEntry();
    void ListEntries(std::size_t entryLimit);

    unzFile m_archive = nullptr;
    bool m_entryOpen = false;
    std::vector<ZipEntryInfo> m_entries;
    std::vector<std::string> m_fileEntries;
    std::vector<std::string> m_directoryEntries;
    std::unordered_map<std::string, std::size_t> m_firstOfName;
    bool m_more = false;
    std::string m_firstPastLimit;
};

}  // namespace vantrel
