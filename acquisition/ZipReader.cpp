#include "ZipReader.h"

#include <cstdint>
#include <memory>
#include <new>

namespace vantrel {

namespace {

// Holds names of up to 259 bytes and their terminator.
constexpr std::size_t kNameBufferSize = 260;
// minizip's unzLocateFile: 2 compares ASCII letters without regard to case.
constexpr int kCaseInsensitive = 2;

}  // namespace

CZipReader::~CZipReader()
{
    Close();
}

void CZipReader::Open(const std::string& path)
{
    Close();
    m_archive = unzOpen64(path.c_str());
    if (m_archive)
        ListEntries();
}

void CZipReader::Close()
{
    if (!m_archive)
        return;
    m_fileEntries.clear();
    m_directoryEntries.clear();
    if (m_entryOpen) {
        unzCloseCurrentFile(m_archive);
        m_entryOpen = false;
    }
    unzClose(m_archive);
    m_archive = nullptr;
}

void CZipReader::ListEntries()
{
    m_fileEntries.clear();
    m_directoryEntries.clear();
    if (!m_archive)
        return;

    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_archive, &global) != UNZ_OK || global.number_entry == 0)
        return;

    char name[kNameBufferSize];
    for (ZPOS64_T i = 0; i < global.number_entry; ++i) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK)
            return;
        // A longer name would arrive cut short and unterminated, and a cut name
        // could open a different entry, so such entries are not listed.
        if (info.size_filename < kNameBufferSize) {
            const bool isDirectory =
                info.size_filename != 0 &&
                (name[info.size_filename - 1] == '/' || name[info.size_filename - 1] == '\\');
            (isDirectory ? m_directoryEntries : m_fileEntries).emplace_back(name);
        }
        if (unzGoToNextFile(m_archive) != UNZ_OK)
            return;
    }
}

void CZipReader::OpenEntry(const std::string& name)
{
    if (!m_archive)
        return;
    if (m_entryOpen) {
        unzCloseCurrentFile(m_archive);
        m_entryOpen = false;
    }
    if (unzLocateFile(m_archive, name.c_str(), kCaseInsensitive) == UNZ_OK)
        m_entryOpen = unzOpenCurrentFile(m_archive) == UNZ_OK;
}

CZipReader& CZipReader::ExtractCurrentTo(std::ostream& out)
{
    if (!m_entryOpen)
        return *this;

    unz_file_info64 info{};
    std::uint32_t size = 0;
    if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK)
        size = static_cast<std::uint32_t>(info.uncompressed_size);

    // The whole entry in one read. A recorded size that cannot be allocated
    // (a damaged or hostile archive) writes nothing.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        return *this;

    const int r = unzReadCurrentFile(m_archive, buffer.get(), size);
    if (r > 0) {
        out.write(buffer.get(), r);
        out.flush();
    }
    return *this;
}

}  // namespace vantrel
