#include "Catalogue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include <nlohmann/json.hpp>

#include "WholeFile.h"

namespace vantrel {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kBuiltInOrigin = "built-in";
constexpr int kFixedRowCount = 3;

bool IsIdCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
}

// OWNER/NAME as the code-hosting service spells them; it goes into a URL path.
bool IsRepositoryName(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return false;
    const std::string_view owner = text.substr(0, slash), name = text.substr(slash + 1);
    auto plain = [](std::string_view part) {
        return part != "." && part != ".." && std::all_of(part.begin(), part.end(), IsNameCharacter);
    };
    return plain(owner) && plain(name);
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Collects the problems of one row; a row with any is not taken.
class RowReader {
public:
    RowReader(const std::string& file, std::size_t position, std::vector<CatalogueProblem>& out)
        : m_file(file), m_row("rows[" + std::to_string(position) + "]"), m_out(out) {}

    void NameId(const std::string& id) { m_row += " (\"" + id + "\")"; }
    void Problem(std::string field, std::string text) {
        m_out.push_back({m_file, m_row, std::move(field), std::move(text)});
        m_failed = true;
    }
    bool Failed() const { return m_failed; }

    std::optional<std::string> String(const Json& row, const char* field, bool required) {
        const auto it = row.find(field);
        if (it == row.end()) {
            if (required) Problem(field, "is missing");
            return std::nullopt;
        }
        if (!it->is_string()) {
            Problem(field, std::string("must be a string, not ") + it->type_name());
            return std::nullopt;
        }
        auto value = it->get<std::string>();
        if (value.empty()) {
            Problem(field, "must not be empty");
            return std::nullopt;
        }
        if (HasControlCharacter(value)) {
            Problem(field, "must not hold control characters");
            return std::nullopt;
        }
        return value;
    }

    FamilyPatterns Patterns(const Json& row, const char* field, bool required) {
        FamilyPatterns patterns;
        const auto it = row.find(field);
        if (it == row.end()) {
            if (required) Problem(field, "is missing");
            return patterns;
        }
        if (!it->is_object() || it->empty()) {
            Problem(field, "must be an object that maps a board family (\"hackrf-one\", "
                           "\"hackrf-pro\") to a list of entry patterns");
            return patterns;
        }
        for (const auto& [name, list] : it->items()) {
            const std::string where = std::string(field) + "." + name;
            const auto family = BoardFamilyNamed(name);
            if (!family) {
                Problem(where, "is not a board family (\"hackrf-one\" or \"hackrf-pro\")");
                continue;
            }
            if (!list.is_array() || list.empty()) {
                Problem(where, "must be a list of one or more entry patterns");
                continue;
            }
            std::vector<std::string> entries;
            for (const Json& entry : list) {
                if (!entry.is_string() || entry.get<std::string>().empty() ||
                    HasControlCharacter(entry.get<std::string>())) {
                    Problem(where, "must hold only non-empty strings");
                    entries.clear();
                    break;
                }
                entries.push_back(entry.get<std::string>());
            }
            if (!entries.empty()) patterns.emplace_back(*family, std::move(entries));
        }
        return patterns;
    }

private:
    const std::string& m_file;
    std::string m_row;
    std::vector<CatalogueProblem>& m_out;
    bool m_failed = false;
};

bool IsReleaseField(std::string_view key) {
    static constexpr std::string_view kFields[] = {"id",    "label", "github", "channel",
                                                   "asset", "image", "dfu",    "sdcard"};
    return std::find(std::begin(kFields), std::end(kFields), key) != std::end(kFields);
}

std::optional<CatalogueRow> ReadReleaseRow(const Json& row, RowReader& reader) {
    CatalogueRow out;
    out.release.emplace();
    ReleaseSource& source = *out.release;
    if (auto repository = reader.String(row, "github", true)) {
        if (IsRepositoryName(*repository))
            source.repository = *repository;
        else
            reader.Problem("github", "must be OWNER/NAME, e.g. \"someone/fork\"");
    }
    if (row.contains("channel")) {
        const auto channel = reader.String(row, "channel", true);
        if (channel == "stable")
            source.channel = ReleaseChannel::Stable;
        else if (channel == "nightly")
            source.channel = ReleaseChannel::Nightly;
        else if (channel)
            reader.Problem("channel", "must be \"stable\" or \"nightly\"");
    }
    if (auto asset = reader.String(row, "asset", true)) {
        if (asset->find('/') == std::string::npos)
            source.asset = *asset;
        else
            reader.Problem("asset", "is an asset name pattern and holds no '/'");
    }
    source.image = reader.Patterns(row, "image", true);
    source.dfu = reader.Patterns(row, "dfu", false);
    if (auto sdcard = reader.String(row, "sdcard", false)) source.sdcard = *sdcard;
    return out;
}

std::string LineAndColumn(std::string_view text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::string_view BoardFamilyName(BoardFamily family) {
    return family == BoardFamily::HackrfPro ? "hackrf-pro" : "hackrf-one";
}

std::optional<BoardFamily> BoardFamilyNamed(std::string_view name) {
    if (name == "hackrf-one") return BoardFamily::HackrfOne;
    if (name == "hackrf-pro") return BoardFamily::HackrfPro;
    return std::nullopt;
}

std::optional<BoardFamily> BoardFamilyOf(std::uint8_t board_id) {
    switch (board_id) {
        case 2:
        case 4: return BoardFamily::HackrfOne;
        case 5: return BoardFamily::HackrfPro;
        default: return std::nullopt;
    }
}

namespace {
const std::vector<std::string>* PatternsOf(const FamilyPatterns& patterns, BoardFamily family) {
    for (const auto& [name, list] : patterns)
        if (name == family) return &list;
    return nullptr;
}
}  // namespace

const std::vector<std::string>* ReleaseSource::ImagePatterns(BoardFamily family) const {
    return PatternsOf(image, family);
}

const std::vector<std::string>* ReleaseSource::DfuPatterns(BoardFamily family) const {
    return PatternsOf(dfu, family);
}

std::string CatalogueProblem::Describe() const {
    std::string text = file + ": ";
    if (!row.empty()) text += row + ": ";
    if (!field.empty()) text += "field \"" + field + "\" ";
    return text + this->text;
}

ParsedCatalogue ParseCatalogue(std::string_view text, const std::string& file, bool builtIn,
                               const std::vector<CatalogueRow>& earlier) {
    ParsedCatalogue parsed;
    auto fileProblem = [&](std::string what) {
        parsed.problems.push_back({file, {}, {}, std::move(what)});
    };
    Json document;
    try {
        document = Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        fileProblem("is not valid JSON (" + LineAndColumn(text, error.byte) + ")");
        return parsed;
    }
    if (!document.is_object()) {
        fileProblem("must hold an object with a \"rows\" list");
        return parsed;
    }
    for (const auto& [key, value] : document.items()) {
        (void)value;
        if (key != "rows") parsed.problems.push_back({file, {}, key, "is not a known field"});
    }
    const auto rows = document.find("rows");
    if (rows == document.end() || !rows->is_array()) {
        fileProblem("must hold an object with a \"rows\" list");
        return parsed;
    }

    std::set<std::string> ids, labels;
    for (std::size_t position = 0; position < rows->size(); ++position) {
        const Json& row = (*rows)[position];
        RowReader reader(file, position, parsed.problems);
        if (!row.is_object()) {
            reader.Problem({}, std::string("must be an object, not ") + row.type_name());
            continue;
        }
        const auto id = reader.String(row, "id", true);
        if (id) {
            reader.NameId(*id);
            if (!std::all_of(id->begin(), id->end(), IsIdCharacter) || !IsIdCharacter((*id)[0]) ||
                (*id)[0] == '-' || (*id)[0] == '.')
                reader.Problem("id", "may hold only a-z, 0-9, '-', '_' and '.', and must begin "
                                     "with a letter or digit");
            else if (std::all_of(id->begin(), id->end(), [](char c) { return c >= '0' && c <= '9'; }))
                reader.Problem("id", "must not be a number, which would read as a row index");
            else if (!ids.insert(*id).second)
                reader.Problem("id", "is used by an earlier row of this file");
        }
        const auto label = reader.String(row, "label", true);
        if (label && !labels.insert(*label).second)
            reader.Problem("label", "is used by an earlier row of this file");

        // The fixed rows exist only in the built-in file, as its first three.
        const bool fixedRow = builtIn && position < kFixedRowCount;
        if (fixedRow) {
            const bool maker = row.contains("maker");
            const char* kind = maker ? "maker" : "archive";
            const auto it = row.find(kind);
            if (it == row.end() || !it->is_object()) {
                reader.Problem(kind, "must be an object");
                continue;
            }
            ParsedCatalogue::FixedRow fixed;
            fixed.maker = maker;
            auto field = [&](const char* name, bool required) {
                const auto value = reader.String(*it, name, required);
                return value.value_or(std::string{});
            };
            fixed.image = field("image", true);
            fixed.download = field("download", true);
            fixed.digest = field("digest", maker);
            fixed.archive = field("file", !maker);
            if (reader.Failed()) continue;
            fixed.id = *id;
            fixed.label = *label;
            parsed.fixed.push_back(std::move(fixed));
            CatalogueRow out;
            out.index = static_cast<int>(position);
            out.id = *id;
            out.label = *label;
            out.origin = std::string(kBuiltInOrigin);
            parsed.rows.push_back(std::move(out));
            continue;
        }

        for (const auto& [key, value] : row.items()) {
            (void)value;
            if (!IsReleaseField(key)) {
                reader.Problem(key, key == "maker" || key == "archive"
                                        ? "is not a field of a release row (rows 0-2 are fixed)"
                                        : "is not a known field");
            }
        }
        auto out = ReadReleaseRow(row, reader);
        if (id && label) {
            for (const CatalogueRow& before : earlier) {
                if (before.id == *id && !before.IsRelease())
                    reader.Problem("id", "names one of rows 0-2, which cannot be replaced");
                else if (before.label == *label && before.id != *id)
                    reader.Problem("label", "is the label of row " + std::to_string(before.index) +
                                                " (\"" + before.id + "\")");
            }
        }
        if (reader.Failed() || !out) continue;
        out->id = *id;
        out->label = *label;
        out->origin = builtIn ? std::string(kBuiltInOrigin) : file;
        parsed.rows.push_back(std::move(*out));
    }
    return parsed;
}

std::optional<std::string> UserCataloguePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rule: a relative or empty value is ignored.
    if (config && config[0] == '/') return std::string(config) + "/vantrel/catalogue.json";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.config/vantrel/catalogue.json";
    return std::nullopt;
}

Catalogue Catalogue::BuiltIn() {
    Catalogue catalogue;
    ParsedCatalogue parsed =
        ParseCatalogue(BuiltInCatalogueText(), std::string(kBuiltInOrigin), true, {});
    for (std::size_t i = 0; i < parsed.rows.size(); ++i) parsed.rows[i].index = static_cast<int>(i);
    catalogue.m_rows = std::move(parsed.rows);
    catalogue.m_problems = std::move(parsed.problems);
    return catalogue;
}

Catalogue Catalogue::Load(const std::vector<CatalogueFile>& files) {
    Catalogue catalogue = BuiltIn();
    for (const CatalogueFile& file : files) {
        const WholeFile whole = ReadWholeFile(file.path, kMaxCatalogueFileBytes);
        if (!whole.read) {
            if (whole.Missing() && !file.required) continue;
            catalogue.m_problems.push_back({file.path, {}, {}, whole.Problem()});
            continue;
        }
        ParsedCatalogue parsed = ParseCatalogue(whole.bytes, file.path, false, catalogue.m_rows);
        if (!parsed.problems.empty()) {
            catalogue.m_problems.insert(catalogue.m_problems.end(), parsed.problems.begin(),
                                        parsed.problems.end());
            continue;
        }
        for (CatalogueRow& row : parsed.rows) {
            auto same = std::find_if(catalogue.m_rows.begin(), catalogue.m_rows.end(),
                                     [&](const CatalogueRow& r) { return r.id == row.id; });
            if (same != catalogue.m_rows.end()) {
                row.index = same->index;
                *same = std::move(row);
            } else {
                row.index = static_cast<int>(catalogue.m_rows.size());
                catalogue.m_rows.push_back(std::move(row));
            }
        }
    }
    return catalogue;
}
Catalogue Catalogue::LoadDefault(const std::optional<std::string>& extra) {
    std::vector<CatalogueFile> files;
    if (auto user = UserCataloguePath()) files.push_back({*user, false});
    if (extra) files.push_back({*extra, true});
    return Load(files);
}

const CatalogueRow* Catalogue::Row(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_rows.size()) return nullptr;
    return &m_rows[static_cast<std::size_t>(index)];
}

const CatalogueRow* Catalogue::Find(std::string_view text) const {
    if (!text.empty() && std::all_of(text.begin(), text.end(),
                                     [](char c) { return c >= '0' && c <= '9'; })) {
        if (text.size() > 6) return nullptr;
        return Row(std::stoi(std::string(text)));
    }
    for (const CatalogueRow& row : m_rows)
        if (row.label == text) return &row;
    for (const CatalogueRow& row : m_rows)
        if (row.id == text) return &row;
    return nullptr;
}

}  // namespace vantrel
