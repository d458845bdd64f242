#include "ZipReader.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "RegularFile.h"

namespace vantrel {

namespace {

// minizip's file functions, with an open that takes only a regular file and
// never waits on a FIFO.
voidpf ZCALLBACK OpenRegularArchive(voidpf, const void* filename, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return OpenRegularStream(static_cast<const char*>(filename), "rb").release();
}

}  // namespace

CZipReader::~CZipReader()
{
    Close();
}

void CZipReader::Open(const std::string& path, std::size_t entryLimit)
{
    Close();
    zlib_filefunc64_def functions{};
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenRegularArchive;
    m_archive = unzOpen2_64(path.c_str(), &functions);
    if (m_archive)
        ListEntries(entryLimit);
}

void CZipReader::Close()
{
    m_entries.clear();
    m_fileEntries.clear();
    m_directoryEntries.clear();
    m_firstOfName.clear();
    m_more = false;
    m_firstPastLimit.clear();
    if (!m_archive)
        return;
    CloseEntry();
    unzClose(m_archive);
    m_archive = nullptr;
}

void CZipReader::ListEntries(std::size_t entryLimit)
{
    // One pass, record after record: never a search by name.
    for (bool more = GoToFirstEntry(); more; more = GoToNextEntry()) {
        auto entry = CurrentEntry();
        if (!entry)
            return;
        if (m_entries.size() == entryLimit) {
            m_more = true;
            m_firstPastLimit = std::move(entry->name);
            return;
        }
        (entry->directory ? m_directoryEntries : m_fileEntries).push_back(entry->name);
        m_firstOfName.emplace(entry->name, m_entries.size());
        m_entries.push_back(std::move(*entry));
    }
}

void CZipReader::OpenEntry(const std::string& name)
{
    if (!m_archive)
        return;
    CloseEntry();
    const auto found = m_firstOfName.find(name);
    if (found != m_firstOfName.end())
        OpenEntryAt(found->second);
}

void CZipReader::OpenEntryAt(std::size_t index)
{
    if (!m_archive)
        return;
    CloseEntry();
    if (index < m_entries.size())
        OpenEntryAt(m_entries[index]);
}

void CZipReader::CloseEntry()
{
    if (m_entryOpen) {
        unzCloseCurrentFile(m_archive);
        m_entryOpen = false;
    }
}

std::optional<std::uint64_t> CZipReader::EntryCount() const
{
    unz_global_info64 global{};
    if (!m_archive || unzGetGlobalInfo64(m_archive, &global) != UNZ_OK)
        return std::nullopt;
    return global.number_entry;
}

bool CZipReader::GoToFirstEntry()
{
    if (!m_archive)
        return false;
    CloseEntry();
    return unzGoToFirstFile(m_archive) == UNZ_OK;
}

bool CZipReader::GoToNextEntry()
{
    if (!m_archive)
        return false;
    CloseEntry();
    return unzGoToNextFile(m_archive) == UNZ_OK;
}

std::optional<ZipEntryInfo> CZipReader::CurrentEntry() const
{
    if (!m_archive)
        return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    ZipEntryInfo entry;
    // The name field is at most 65,535 bytes; read it whole, never cut.
    entry.name.resize(info.size_filename);
    if (info.size_filename != 0 &&
        unzGetCurrentFileInfo64(m_archive, &info, entry.name.data(), info.size_filename, nullptr,
                                0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    unz64_file_pos position{};
    if (unzGetFilePos64(m_archive, &position) != UNZ_OK)
        return std::nullopt;
    entry.size = info.uncompressed_size;
    entry.crc = static_cast<std::uint32_t>(info.crc);
    entry.made_by = static_cast<std::uint16_t>(info.version);
    entry.external = static_cast<std::uint32_t>(info.external_fa);
    entry.directory =
        !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    entry.directory_offset = position.pos_in_zip_directory;
    entry.index = position.num_of_file;
    return entry;
}

bool CZipReader::OpenEntryAt(const ZipEntryInfo& info)
{
    if (!m_archive)
        return false;
    CloseEntry();
    const unz64_file_pos position{info.directory_offset, info.index};
    if (unzGoToFilePos64(m_archive, &position) != UNZ_OK)
        return false;
    m_entryOpen = unzOpenCurrentFile(m_archive) == UNZ_OK;
    return m_entryOpen;
}

std::optional<std::uint64_t> CZipReader::OpenEntrySize() const
{
    if (!m_entryOpen)
        return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    return info.uncompressed_size;
}

std::int64_t CZipReader::Stream(std::uint64_t size, const EntryWriter& write, bool& refused)
{
    // The one block every entry passes through, whatever size it records.
    auto block = std::make_unique<char[]>(kExtractBlock);
    std::uint64_t delivered = 0;
    refused = false;
    // Never asks beyond the recorded size, so the output is at most that long.
    while (delivered < size) {
        const auto want =
            static_cast<unsigned>(std::min<std::uint64_t>(kExtractBlock, size - delivered));
        const int r = unzReadCurrentFile(m_archive, block.get(), want);
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        if (!write(block.get(), static_cast<std::size_t>(r))) {
            refused = true;
            return -1;
        }
        delivered += static_cast<std::uint64_t>(r);
    }
    return static_cast<std::int64_t>(delivered);
}

CZipReader& CZipReader::ExtractCurrentTo(std::ostream& out)
{
    const auto size = OpenEntrySize();
    if (!size)
        return *this;
    bool wrote = false;
    bool refused = false;
    Stream(*size,
           [&](const char* data, std::size_t length) {
               out.write(data, static_cast<std::streamsize>(length));
               wrote = true;
               return true;
           },
           refused);
    if (wrote)
        out.flush();
    return *this;
}

EntryReadResult CZipReader::ReadCurrent(const EntryWriter& write, std::uint64_t limit)
{
    EntryReadResult result;
    const auto size = OpenEntrySize();
    if (!size) {
        CloseEntry();
        return result;
    }
    if (*size > limit) {
        CloseEntry();
        result.status = EntryRead::TooLarge;
        return result;
    }
    bool refused = false;
    std::uint64_t counted = 0;
    const std::int64_t delivered = Stream(
        *size,
        [&](const char* data, std::size_t length) {
            if (!write(data, length))
                return false;
            counted += length;
            return true;
        },
        refused);
    result.bytes = counted;
    if (delivered < 0) {
        CloseEntry();
        result.status = refused ? EntryRead::WriteFailed : EntryRead::Damaged;
        return result;
    }
    // minizip checks the CRC on closing, once every recorded byte was read.
    const int closed = unzCloseCurrentFile(m_archive);
    m_entryOpen = false;
    result.status = static_cast<std::uint64_t>(delivered) == *size && closed == UNZ_OK
                        ? EntryRead::Complete
                        : EntryRead::Damaged;
    return result;
}

}  // namespace vantrel
