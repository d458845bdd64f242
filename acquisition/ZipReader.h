#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <unzip.h>

namespace vantrel {

// Lists a zip archive's entries and extracts one entry at a time. Reports no
// errors: a failure shows only as empty lists or nothing written.
class CZipReader {
public:
    CZipReader() = default;
    ~CZipReader();
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    void Open(const std::string& path);
    void Close();
    void ListEntries();
    const std::vector<std::string>& FileEntries() const { return m_fileEntries; }
    const std::vector<std::string>& DirectoryEntries() const { return m_directoryEntries; }

    // Makes the named entry (ASCII case ignored, first match) current and opens it.
    void OpenEntry(const std::string& name);
    // Writes the open entry's content to `out` and flushes it.
    CZipReader& ExtractCurrentTo(std::ostream& out);

private:
    unzFile m_archive = nullptr;
    bool m_entryOpen = false;
    std::vector<std::string> m_fileEntries;
    std::vector<std::string> m_directoryEntries;
};

}  // namespace vantrel
