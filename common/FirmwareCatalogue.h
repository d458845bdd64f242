#pragma once

#include <optional>
#include <string>

#include "ServerSettings.h"

namespace vantrel {

enum class FirmwareSource {
    MakerServer,     // an image with a digest file beside it on the maker's server
    ReleaseArchive,  // a zip archive on the code-hosting service
};

struct FirmwareEntry {
    int index;
    const wchar_t* label;
    FirmwareSource source;
    const char* image_file;      // leading slash: appended to the working directory
    const char* digest_path;     // maker rows: digest file on the server; release row: null
    const char* download_path;   // image (maker rows) or archive (release row) on the server
    const char* archive_file;    // release row: local archive name, leading slash; else null
};

// The three rows, in list order.
class FirmwareCatalogue {
public:
    static constexpr int kRowCount = 3;

    // 0 gives row 0, 1 gives row 1, every other value the release row.
    static const FirmwareEntry& Entry(int index);

    // Site name shown for a row of the selection list: the maker's for rows 0
    // and 1, the release site's for row 2, nothing for any other value
    // (including -1, no selection).
    static std::optional<std::wstring> SourceLabel(
        int index, const ServerSettings& settings = CompiledServerSettings());

    // Site name of the row that Entry(index) gives, as a run names it.
    static std::wstring SiteName(int index, const ServerSettings& settings = CompiledServerSettings());
};

}  // namespace vantrel
