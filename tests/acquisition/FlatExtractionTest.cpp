// Flat extraction on its own, with limits small enough to cross cheaply:
// which entries land in the directory, which are left out and why, and that
// nothing left out disturbs a file already there.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "FlatExtraction.h"
#include "KitPlatform.h"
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
    std::size_t entryCap = kEntryCountLimit;
};

void PrintTo(const FlatCase& c, std::ostream* os) { *os << c.name; }

const auto kIntact = [](std::string&) {};
const ExtractionLimits kSmall{100, 250};
const std::string k256(256, 'n');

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
    // A folder of the entry's name is no file to replace, and is named so.
    {"FolderOfTheSameNameStays",
     {{"a.bin", "data"}},
     kIntact, {}, {}, {}, 0, {{"a.bin", EntrySkip::NotRegularFile, 0, {}, FileKind::Directory}},
     {}, {"a.bin"}},
    // The first spelling of a name owns it; the same spelling again still
    // replaces it, another one is left out and names the first.
    {"NamesThatDifferOnlyInCase",
     {{"README.txt", "a"}, {"dir/readme.TXT", "b"}, {"x/README.txt", "c"}},
     kIntact, {}, {}, {}, 2, {{"dir/readme.TXT", EntrySkip::CaseClash, 0, "README.txt"}},
     {{"README.txt", "c"}}},
    {"DoneAndReservedNamesInAnotherCase",
     {{"IMAGE.BIN", "fake"}, {"Other-Image.bin", "fake"}, {"notes.txt", "n"}},
     kIntact, {{"image.bin", "verified"}, {"other-image.bin", "good"}}, {"image.bin"},
     {"other-image.bin"}, 1,
     {{"IMAGE.BIN", EntrySkip::CaseClash, 0, "image.bin"},
      {"Other-Image.bin", EntrySkip::ReservedName}},
     {{"image.bin", "verified"}, {"other-image.bin", "good"}, {"notes.txt", "n"}}},
    {"ControlCharactersAndBrokenUtf8",
     {{"esc\x1b[2J.txt", "x"}, {"c1\xc2\x9b.txt", "x"}, {"cut\xe2\x82.txt", "x"},
      {"over\xc0\xaf.txt", "x"}, {"ctl\x1b/plain.txt", "p"}, {"\xe2\x82\xac.txt", "euro"}},
     kIntact, {}, {}, {}, 2,
     {{"esc\x1b[2J.txt", EntrySkip::UnsafeName},
      {"c1\xc2\x9b.txt", EntrySkip::UnsafeName},
      {"cut\xe2\x82.txt", EntrySkip::UnsafeName},
      {"over\xc0\xaf.txt", EntrySkip::UnsafeName}},
     {{"plain.txt", "p"}, {"\xe2\x82\xac.txt", "euro"}}},
    {"StoredNamesOf256BytesAndMore",
     {{k256, "x"}, {"d/" + std::string(254, 'd'), "x"}, {std::string(255, 'f'), "fits"}},
     kIntact, {}, {}, {}, 1,
     {{k256, EntrySkip::NameTooLong}, {"d/" + std::string(254, 'd'), EntrySkip::NameTooLong}},
     {{std::string(255, 'f'), "fits"}}},
    // Folders count as entries; the first record past the cap is named once.
    {"EntryCap",
     {{"a.bin", "a"}, {"dir/", ""}, {"b.bin", "b"}, {"c.bin", "c"}, {"d.bin", "d"}},
     kIntact, {}, {}, {}, 2, {{"c.bin", EntrySkip::PastEntryLimit}},
     {{"a.bin", "a"}, {"b.bin", "b"}}, {}, 3},
    // A FIFO of the entry's name is neither opened (no writer would come)
    // nor replaced.
    {"FifoOfTheSameNameStays",
     {{"pipe", "data"}, {"ok.txt", "ok"}},
     kIntact, {}, {}, {}, 1, {{"pipe", EntrySkip::NotRegularFile, 0, {}, FileKind::Fifo}},
     {{"ok.txt", "ok"}}, {}, kEntryCountLimit},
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
    for (const auto& folder : c.folders) fs::create_directory(Utf8Path(out.File(folder)));
    for (const auto& entry : c.skipped)
        if (entry.kind == FileKind::Fifo && !MakeFifo(out.File(entry.name))) GTEST_SKIP() << "no FIFOs here";

    ExtractionLimits limits = kSmall;
    limits.entries = c.entryCap;
    FlatExtraction extraction(work.File("a.zip"), limits);
    ASSERT_TRUE(extraction.Readable());
    std::vector<SkippedEntry> skipped;
    EXPECT_EQ(extraction.ExtractAll(out.Path().string(), c.done, c.reserved, skipped), c.written);
    EXPECT_EQ(skipped, c.skipped);

    Files after;
    for (const auto& name : Listing(out.Path()))
        if (fs::is_regular_file(Utf8Path(out.File(name)))) after[name] = ReadText(out.File(name));
    EXPECT_EQ(after, c.after) << "a file was changed, or a temporary file left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatExtractionCase, ::testing::ValuesIn(kFlatCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop asked for before the extraction writes nothing and leaves no
// temporary file; one asked for part way keeps what was complete.
TEST(FlatExtraction, StopEndsItBeforeTheNextEntry) {
    TempDir work;
    TempDir out;
    WriteZip(work.File("a.zip"), {{"a.bin", "a"}, {"b.bin", std::string(300000, 'b')}, {"c.bin", "c"}});
    const std::atomic<bool> stop{true};
    FlatExtraction stopped(work.File("a.zip"), {}, &stop);
    std::vector<SkippedEntry> skipped;
    EXPECT_EQ(stopped.ExtractAll(out.Path().string(), {}, {}, skipped), 0u);
    EXPECT_TRUE(stopped.Stopped());
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(Listing(out.Path()), std::set<std::string>{});

    // The stop comes with the second entry's first block: the first file
    // stays, the second leaves nothing, the third is never begun.
    std::atomic<bool> flag{false};
    FlatExtraction partly(work.File("a.zip"), {}, &flag);
    std::FILE* first = std::tmpfile();
    ASSERT_EQ(partly.ExtractEntryAt(0, first), std::nullopt);
    std::fclose(first);
    flag = true;
    std::FILE* second = std::tmpfile();
    const auto skip = partly.ExtractEntryAt(1, second);
    std::fclose(second);
    ASSERT_TRUE(skip.has_value());
    EXPECT_EQ(skip->reason, EntrySkip::Stopped);
}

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
