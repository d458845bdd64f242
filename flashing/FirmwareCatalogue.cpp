#include "FirmwareCatalogue.h"

#include <cerrno>
#include <unistd.h>

#include <vantrel/ServerSettings.generated.h>

namespace vantrel {

namespace {

constexpr FirmwareEntry kRows[FirmwareCatalogue::kRowCount] = {
    {0, L"havoc/master", FirmwareSource::MakerServer, "/portapack-h1-havoc.bin",
     "/Uploads/Download/havoc.md5", "/Uploads/Download/portapack-h1-havoc.bin", nullptr},
    {1, L"havoc/gpssim", FirmwareSource::MakerServer, "/portapack-havoc-gps.bin",
     "/Uploads/Download/havoc_gps.md5", "/Uploads/Download/portapack-havoc-gps.bin", nullptr},
    {2, L"sharebrained/20190405", FirmwareSource::ReleaseArchive, "/portapack-h1-firmware.bin",
     nullptr,
     "/sharebrained/portapack-hackrf/releases/download/20190405/portapack-h1-firmware-20190405.zip",
     "/portapack-h1-firmware-20190405.zip"},
};

}  // namespace

const ServerSettings& CompiledServerSettings() {
    static const ServerSettings settings{
        VANTREL_MAKER_SERVER_BASE, VANTREL_RELEASE_SERVER_BASE, VANTREL_MAKER_SITE_NAME,
        VANTREL_RELEASE_SITE_NAME, VANTREL_RELEASE_IMAGE_MD5,
    };
    return settings;
}

const FirmwareEntry& FirmwareCatalogue::Entry(int index) {
    if (index == 0) return kRows[0];
    if (index == 1) return kRows[1];
    return kRows[2];
}

std::optional<std::wstring> FirmwareCatalogue::SourceLabel(int index, const ServerSettings& settings) {
    // Compared as unsigned, so -1 (no selection) is not below 2.
    if (static_cast<unsigned>(index) < 2u) return Widen(settings.maker_site_name);
    if (index == 2) return Widen(settings.release_site_name);
    return std::nullopt;
}

std::wstring FirmwareCatalogue::SiteName(int index, const ServerSettings& settings) {
    return Widen(index == 0 || index == 1 ? settings.maker_site_name : settings.release_site_name);
}

std::optional<std::string> WorkingDirectory() {
    // Whatever its length: grow the buffer until the path fits.
    std::string buffer(256, '\0');
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::char_traits<char>::length(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> WorkingPath(const char* stored_name) {
    auto directory = WorkingDirectory();
    if (!directory) return std::nullopt;
    return *directory + stored_name;
}

std::wstring Widen(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (unsigned char c : text) wide.push_back(static_cast<wchar_t>(c));
    return wide;
}

}  // namespace vantrel
