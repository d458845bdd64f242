#include "FirmwareCatalogue.h"

#include "Widen.h"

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

}  // namespace vantrel
