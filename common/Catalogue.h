#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// The kinds of radio a release row names images for. A family stands for the
// board ids that run the same image.
enum class BoardFamily {
    HackrfOne,  // board ids 2 (before r9) and 4 (r9 and later)
    HackrfPro,  // board id 5
};

// "hackrf-one", "hackrf-pro": the names the catalogue file and --board use.
std::string_view BoardFamilyName(BoardFamily family);
std::optional<BoardFamily> BoardFamilyNamed(std::string_view name);
// The family of a board id read with hackrf_board_id_read; nullopt for ids
// that no release row serves (Jawbreaker, rad1o, unknown).
std::optional<BoardFamily> BoardFamilyOf(std::uint8_t board_id);
inline constexpr BoardFamily kBoardFamilies[] = {BoardFamily::HackrfOne, BoardFamily::HackrfPro};

enum class ReleaseChannel {
    Stable,   // the repository's latest release (never a prerelease or a draft)
    Nightly,  // its newest prerelease
};

// Zip entry patterns for each board family, tried in order.
using FamilyPatterns = std::vector<std::pair<BoardFamily, std::vector<std::string>>>;

// Where a release row's firmware comes from: the releases of a repository on
// the code-hosting service, and how to find the firmware in them.
struct ReleaseSource {
    std::string repository;  // "OWNER/NAME"
    ReleaseChannel channel = ReleaseChannel::Stable;
    std::string asset;       // '*' pattern of the firmware zip's asset name
    FamilyPatterns image;    // patterns of the flash image inside that zip
    FamilyPatterns dfu;      // patterns of the RAM (DFU) firmware inside it
    std::string sdcard;      // pattern of the SD card archive's asset; may be empty

    // The patterns of one family, or null when the row names none for it.
    const std::vector<std::string>* ImagePatterns(BoardFamily family) const;
    const std::vector<std::string>* DfuPatterns(BoardFamily family) const;
};

// One row of the catalogue. Rows 0-2 are the fixed rows (their files and
// servers are in FirmwareCatalogue::Entry); every later row is a release row.
struct CatalogueRow {
    int index = 0;
    std::string id;
    std::string label;  // UTF-8
    std::optional<ReleaseSource> release;  // set exactly for release rows
    std::string origin;                    // the file it came from, or "built-in"

    bool IsRelease() const { return release.has_value(); }
};

// Something wrong with a catalogue file: which file, which row (its position
// and id, when it got that far), which field, and what.
struct CatalogueProblem {
    std::string file;
    std::string row;    // e.g. `row 2 ("myfork")`; empty for the file as a whole
    std::string field;  // e.g. `channel`; empty when no single field is at fault
    std::string text;

    // "FILE: row 2 ("myfork"): field "channel": must be "stable" or "nightly"".
    std::string Describe() const;
};

// A catalogue file longer than this is refused unread.
inline constexpr std::size_t kMaxCatalogueFileBytes = 1 << 20;

// A catalogue file to read on top of the built-in rows.
struct CatalogueFile {
    std::string path;
    bool required = false;  // a missing file is a problem; else it is simply not there
};

// The user's own catalogue: $XDG_CONFIG_HOME/vantrel/catalogue.json, else
// ~/.config/vantrel/catalogue.json; nullopt when neither variable says where.
std::optional<std::string> UserCataloguePath();

// The rows a run may choose from: the built-in rows, then every file's rows.
// A file's row with the id of an earlier release row takes its place (and its
// index); any other row is added at the end. Rows 0-2 cannot be replaced.
// A file with any problem adds nothing at all, so one bad row never leaves a
// half-read catalogue behind.
class Catalogue {
public:
    static Catalogue BuiltIn();
    static Catalogue Load(const std::vector<CatalogueFile>& files);
    // The usual files: the user's catalogue when it exists, then `extra`
    // (--catalogue) when given, which must exist.
    static Catalogue LoadDefault(const std::optional<std::string>& extra = std::nullopt);

    const std::vector<CatalogueRow>& Rows() const { return m_rows; }
    const CatalogueRow* Row(int index) const;
    // A row by its index ("3"), its label or its id, in that order.
    const CatalogueRow* Find(std::string_view text) const;
    const std::vector<CatalogueProblem>& Problems() const { return m_problems; }

private:
    std::vector<CatalogueRow> m_rows;
    std::vector<CatalogueProblem> m_problems;
};

// Reads one catalogue text as `file` would be read; its rows and problems.
// Exposed for the tests and for the built-in rows.
struct ParsedCatalogue {
    std::vector<CatalogueRow> rows;
    std::vector<CatalogueProblem> problems;
    // With the built-in file only: the three fixed rows' fields.
    struct FixedRow {
        std::string id, label, image, digest, download, archive;
        bool maker = false;
    };
    std::vector<FixedRow> fixed;
};
// A row of `earlier` (the rows read so far) may be replaced by id, but not one
// of rows 0-2, and no other row may take its label.
ParsedCatalogue ParseCatalogue(std::string_view text, const std::string& file, bool builtIn,
                               const std::vector<CatalogueRow>& earlier);

// The text of config/catalogue.json, compiled in.
const char* BuiltInCatalogueText();

}  // namespace vantrel
