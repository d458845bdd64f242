// Flat extraction on its own, with limits small enough to cross cheaply:
// which entries land in the directory, which are left out and why, and that
// nothing left out disturbs a file already there.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "FlatExtraction.h"
#include "TempDir.h"
#include "ZipFixtures.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

struct FlatCase {
    const char* name;
    std::vector<ZipItem> entries;
    std::function<void(std::string& zip)> damage;
    Files before;
    std::set<std::string> done;
    std::set<std::string> reserved;
    std::size_t written;
    std::vector<SkippedEntry> skipped;
    Files after;
    std::vector<std::string> folders = {};  // made in the directory before the extraction
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }

const auto kIntact = [](std::string&) {};
const ExtractionLimits kSmall{100, 250};

std::string Bytes(std::size_t n, char c) { return std::string(n, c); }

const FlatCase kFlatCases[] = {
    {"EntriesWithinBothLimits",
     {{"a.bin", Bytes(100, 'a')}, {"dir/b.bin", Bytes(100, 'b')}},
     kIntact, {}, {}, {}, 2, {},
     {{"a.bin", Bytes(100, 'a')}, {"b.bin", Bytes(100, 'b')}}},
    {"EntryPastTheEntryLimitKeepsTheFileOfItsName",
     {{"a.bin", Bytes(101, 'a')}},
     kIntact, {{"a.bin", "kept"}}, {}, {}, 0, {{"a.bin", EntrySkip::TooLarge}},
     {{"a.bin", "kept"}}},
    // The third entry would take the total to 300; the fourth still fits.
    {"EntryPastTheArchiveTotal",
     {{"a.bin", Bytes(100, 'a')}, {"b.bin", Bytes(100, 'b')}, {"c.bin", Bytes(100, 'c')},
      {"d.bin", Bytes(40, 'd')}},
     kIntact, {}, {}, {}, 3, {{"c.bin", EntrySkip::PastArchiveLimit}},
     {{"a.bin", Bytes(100, 'a')}, {"b.bin", Bytes(100, 'b')}, {"d.bin", Bytes(40, 'd')}}},
    {"HiddenAndEmptyNames",
     {{".bashrc", "x"}, {"home/.profile", "x"}, {"win\\.ssh", "x"}, {"", "x"}, {"..", "x"},
      {"ok.txt", "ok"}},
     kIntact, {}, {}, {}, 1,
     {{".bashrc", EntrySkip::HiddenName},
      {"home/.profile", EntrySkip::HiddenName},
      {"win\\.ssh", EntrySkip::HiddenName},
      {"", EntrySkip::NoName},
      {"..", EntrySkip::HiddenName}},
     {{"ok.txt", "ok"}}},
    {"ReservedAndDoneNames",
     {{"x/other-image.bin", "fake"}, {"image.bin", "again"}, {"notes.txt", "n"}},
     kIntact, {{"other-image.bin", "good"}, {"image.bin", "verified"}}, {"image.bin"},
     {"other-image.bin"}, 1, {{"x/other-image.bin", EntrySkip::ReservedName}},
     {{"other-image.bin", "good"}, {"image.bin", "verified"}, {"notes.txt", "n"}}},
    {"DamagedEntryKeepsTheFileOfItsName",
     {{"a.bin", "0123456789abcdef", false}, {"b.bin", "b"}},
     [](std::string& zip) {
         zip[LocalHeaderOffset(zip, 0) + kLocalHeaderSize + 5] = 'X';  // fails its CRC
     },
     {{"a.bin", "kept"}}, {}, {}, 1, {{"a.bin", EntrySkip::Damaged}},
     {{"a.bin", "kept"}, {"b.bin", "b"}}},
    {"LaterEntryOfTheSameNameWins",
     {{"one/a.bin", "first"}, {"two/a.bin", "second"}},
     kIntact, {}, {}, {}, 2, {}, {{"a.bin", "second"}}},
    // A folder of the entry's name is no file to replace (root may not open
    // it for writing either).
    {"FolderOfTheSameNameStays",
     {{"a.bin", "data"}},
     kIntact, {}, {}, {}, 0, {{"a.bin", EntrySkip::NotReplaceable, EISDIR}}, {}, {"a.bin"}},
};

class FlatExtractionCase : public ::testing::TestWithParam<FlatCase> {};

TEST_P(FlatExtractionCase, WritesWhatIsAllowedAndKeepsTheRest) {
    const FlatCase& c = GetParam();
    TempDir work;
    TempDir out;
    std::string zip;
    WriteZip(work.File("a.zip"), c.entries);
    zip = ReadBytes(work.File("a.zip"));
    c.damage(zip);
    WriteBytes(work.File("a.zip"), zip);
    for (const auto& [name, bytes] : c.before) WriteText(out.File(name), bytes);
    for (const auto& folder : c.folders) fs::create_directory(out.File(folder));

    FlatExtraction extraction(work.File("a.zip"), kSmall);
    ASSERT_TRUE(extraction.Readable());
    std::vector<SkippedEntry> skipped;
    EXPECT_EQ(extraction.ExtractAll(out.Path().string(), c.done, c.reserved, skipped), c.written);
    EXPECT_EQ(skipped, c.skipped);

    Files after;
    for (const auto& name : Listing(out.Path()))
        if (fs::is_regular_file(out.File(name))) after[name] = ReadText(out.File(name));
    EXPECT_EQ(after, c.after) << "a file was changed, or a temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatExtractionCase, ::testing::ValuesIn(kFlatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlatExtraction, LastEntryNamedFindsWhatAFlatExtractionLeaves) {
    TempDir work;
    WriteZip(work.File("a.zip"), {{"old/image.bin", "1"}, {"new\\image.bin", "2"}, {"x", "3"}});
    FlatExtraction extraction(work.File("a.zip"));
    EXPECT_EQ(extraction.LastEntryNamed("image.bin"), std::optional<std::string>("new\\image.bin"));
    EXPECT_EQ(extraction.LastEntryNamed("missing.bin"), std::nullopt);
}

TEST(FlatExtraction, NonZipReadsAsUnreadableAndExtractsNothing) {
    TempDir work;
    WriteText(work.File("page.zip"), "<html>404</html>");
    FlatExtraction extraction(work.File("page.zip"));
    EXPECT_FALSE(extraction.Readable());
    EXPECT_EQ(ExtractFlat(work.File("page.zip"), work.Path().string()), 0u);
    EXPECT_EQ(Listing(work.Path()), std::set<std::string>{"page.zip"});
}

}  // namespace
}  // namespace vantrel::test
