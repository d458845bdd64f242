#include "FirmwareCatalogue.h"

#include "Catalogue.h"
#include "Widen.h"

namespace vantrel {

namespace {

// Rows 0-2 as the built-in catalogue describes them, kept for the life of
// the program so that entries can hand out plain pointers.
struct FixedRows {
    struct Strings {
        std::wstring label;
        std::string image, digest, download, archive;
    };
    Strings strings[FirmwareCatalogue::kRowCount];
    FirmwareEntry rows[FirmwareCatalogue::kRowCount]{};

    FixedRows() {
        const ParsedCatalogue parsed = ParseCatalogue(BuiltInCatalogueText(), "built-in", true, {});
        for (int index = 0; index < FirmwareCatalogue::kRowCount; ++index) {
            Strings& s = strings[index];
            FirmwareEntry& entry = rows[index];
            entry.index = index;
            // A built-in file without its fixed rows never passes the tests;
            // should one be built anyway, the rows are empty, not undefined.
            if (static_cast<std::size_t>(index) < parsed.fixed.size()) {
                const auto& fixed = parsed.fixed[static_cast<std::size_t>(index)];
                s.label = Widen(fixed.label);
                s.image = "/" + fixed.image;
                s.download = fixed.download;
                if (fixed.maker) {
                    s.digest = fixed.digest;
                } else {
                    s.archive = "/" + fixed.archive;
                }
                entry.source = fixed.maker ? FirmwareSource::MakerServer : FirmwareSource::ReleaseArchive;
            }
            entry.label = s.label.c_str();
            entry.image_file = s.image.c_str();
            entry.digest_path = s.digest.empty() ? nullptr : s.digest.c_str();
            entry.download_path = s.download.c_str();
            entry.archive_file = s.archive.empty() ? nullptr : s.archive.c_str();
        }
    }
};

const FixedRows& Fixed() {
    static const FixedRows rows;
    return rows;
}

}  // namespace

const FirmwareEntry& FirmwareCatalogue::Entry(int index) {
    const FirmwareEntry* rows = Fixed().rows;
    if (index == 0) return rows[0];
    if (index == 1) return rows[1];
    return rows[2];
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
