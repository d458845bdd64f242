// The catalogue as data: the built-in rows, a user's file on top of them, and
// what a broken file is told.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "FirmwareCatalogue.h"
#include "KitPlatform.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Ids(const Catalogue& catalogue) {
    std::vector<std::string> ids;
    for (const CatalogueRow& row : catalogue.Rows()) ids.push_back(row.id);
    return ids;
}

const std::vector<std::string> kBuiltInIds{"havoc-master", "havoc-gpssim", "sharebrained-20190405",
                                           "mayhem-stable", "mayhem-nightly"};

TEST(Catalogue, BuiltInRowsParseWithoutProblems) {
    const Catalogue catalogue = Catalogue::BuiltIn();
    EXPECT_TRUE(catalogue.Problems().empty())
        << (catalogue.Problems().empty() ? "" : catalogue.Problems()[0].Describe());
    EXPECT_EQ(Ids(catalogue), kBuiltInIds);
    for (int index = 0; index < 5; ++index) EXPECT_EQ(catalogue.Rows()[index].index, index);
}

// Rows 0-2 come from the same data as the fixed entries and keep their labels.
TEST(Catalogue, FixedRowsAgreeWithTheirEntries) {
    const Catalogue catalogue = Catalogue::BuiltIn();
    const wchar_t* labels[] = {L"havoc/master", L"havoc/gpssim", L"sharebrained/20190405"};
    for (int index = 0; index < FirmwareCatalogue::kRowCount; ++index) {
        const CatalogueRow& row = catalogue.Rows()[index];
        EXPECT_FALSE(row.IsRelease());
        EXPECT_STREQ(FirmwareCatalogue::Entry(index).label, labels[index]);
        EXPECT_EQ(std::wstring(row.label.begin(), row.label.end()), labels[index]);
    }
    EXPECT_EQ(FirmwareCatalogue::Entry(0).archive_file, nullptr);
    EXPECT_EQ(FirmwareCatalogue::Entry(2).digest_path, nullptr);
}

struct ReleaseRowCase {
    const char* id;
    int index;
    ReleaseChannel channel;
};

class BuiltInReleaseRow : public ::testing::TestWithParam<ReleaseRowCase> {};

TEST_P(BuiltInReleaseRow, FollowsTheMayhemReleasesForBothFamilies) {
    const Catalogue catalogue = Catalogue::BuiltIn();
    const CatalogueRow* row = catalogue.Find(GetParam().id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->index, GetParam().index);
    ASSERT_TRUE(row->IsRelease());
    EXPECT_EQ(row->release->repository, "portapack-mayhem/mayhem-firmware");
    EXPECT_EQ(row->release->channel, GetParam().channel);
    EXPECT_EQ(row->release->asset, "mayhem_*_FIRMWARE.zip");
    for (BoardFamily family : kBoardFamilies) {
        EXPECT_NE(row->release->ImagePatterns(family), nullptr) << BoardFamilyName(family);
        EXPECT_NE(row->release->DfuPatterns(family), nullptr) << BoardFamilyName(family);
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, BuiltInReleaseRow,
                         ::testing::Values(ReleaseRowCase{"mayhem-stable", 3, ReleaseChannel::Stable},
                                           ReleaseRowCase{"mayhem-nightly", 4,
                                                          ReleaseChannel::Nightly}),
                         [](const auto& info) {
                             return info.param.channel == ReleaseChannel::Stable ? "Stable"
                                                                                 : "Nightly";
                         });

struct FindCase {
    const char* name;
    const char* text;
    std::optional<int> index;
};

class FindRow : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindRow, ByIndexLabelOrId) {
    const Catalogue catalogue = Catalogue::BuiltIn();
    const CatalogueRow* row = catalogue.Find(GetParam().text);
    if (!GetParam().index) {
        EXPECT_EQ(row, nullptr);
        return;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->index, *GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, FindRow,
    ::testing::Values(FindCase{"IndexZero", "0", 0}, FindCase{"IndexFour", "4", 4},
                      FindCase{"IndexPastTheRows", "5", std::nullopt},
                      FindCase{"HugeIndex", "99999999999999999999", std::nullopt},
                      FindCase{"FixedLabel", "sharebrained/20190405", 2},
                      FindCase{"ReleaseLabel", "Mayhem (nightly)", 4},
                      FindCase{"FixedId", "havoc-gpssim", 1}, FindCase{"ReleaseId", "mayhem-stable", 3},
                      FindCase{"Empty", "", std::nullopt},
                      FindCase{"NegativeIndex", "-1", std::nullopt},
                      FindCase{"UnknownName", "mayhem", std::nullopt}),
    [](const auto& info) { return info.param.name; });

const char* kForkRow = R"j({"id": "myfork", "label": "My fork (stable)", "github": "someone/fork",
    "channel": "stable", "asset": "fork_*_FIRMWARE.zip",
    "image": {"hackrf-one": ["portapack-mayhem-firmware.bin", "firmware/firmware_hackrf.bin"]},
    "dfu": {"hackrf-one": ["utils/hackrf_one_usb.dfu"]},
    "sdcard": "fork_*_COPY_TO_SDCARD.zip"})j";

std::string RowsFile(const std::string& rows) { return "{\"rows\": [" + rows + "]}"; }

TEST(Catalogue, UserFileAddsARowAfterTheBuiltInOnes) {
    TempDir dir;
    WriteText(dir.File("catalogue.json"), RowsFile(kForkRow));
    const Catalogue catalogue = Catalogue::Load({{dir.File("catalogue.json"), true}});
    ASSERT_TRUE(catalogue.Problems().empty()) << catalogue.Problems()[0].Describe();
    const CatalogueRow* fork = catalogue.Find("myfork");
    ASSERT_NE(fork, nullptr);
    EXPECT_EQ(fork->index, 5);
    EXPECT_EQ(fork->label, "My fork (stable)");
    EXPECT_EQ(fork->origin, dir.File("catalogue.json"));
    EXPECT_EQ(fork->release->repository, "someone/fork");
    EXPECT_EQ(fork->release->sdcard, "fork_*_COPY_TO_SDCARD.zip");
    EXPECT_EQ(fork->release->DfuPatterns(BoardFamily::HackrfPro), nullptr);
    ASSERT_NE(fork->release->ImagePatterns(BoardFamily::HackrfOne), nullptr);
    EXPECT_EQ(*fork->release->ImagePatterns(BoardFamily::HackrfOne),
              (std::vector<std::string>{"portapack-mayhem-firmware.bin", "firmware/firmware_hackrf.bin"}));
}

TEST(Catalogue, SameIdReplacesABuiltInReleaseRowInItsPlace) {
    TempDir dir;
    WriteText(dir.File("catalogue.json"),
              RowsFile(R"j({"id": "mayhem-nightly", "label": "Nightly of my fork",
                           "github": "someone/fork", "channel": "nightly",
                           "asset": "fork_*.zip", "image": {"hackrf-one": ["a.bin"]}})j"));
    const Catalogue catalogue = Catalogue::Load({{dir.File("catalogue.json"), true}});
    ASSERT_TRUE(catalogue.Problems().empty()) << catalogue.Problems()[0].Describe();
    EXPECT_EQ(Ids(catalogue), kBuiltInIds);
    EXPECT_EQ(catalogue.Rows()[4].release->repository, "someone/fork");
    EXPECT_EQ(catalogue.Find("Nightly of my fork")->index, 4);
}

// The one-run file comes after the user's, so its rows win.
TEST(Catalogue, OneRunFileGoesOnTopOfTheUsersFile) {
    TempDir dir;
    WriteText(dir.File("user.json"), RowsFile(kForkRow));
    WriteText(dir.File("run.json"),
              RowsFile(R"j({"id": "myfork", "label": "My fork (nightly)", "github": "someone/fork",
                           "channel": "nightly", "asset": "fork_*.zip",
                           "image": {"hackrf-one": ["a.bin"]}})j"));
    const Catalogue catalogue =
        Catalogue::Load({{dir.File("user.json"), false}, {dir.File("run.json"), true}});
    ASSERT_TRUE(catalogue.Problems().empty()) << catalogue.Problems()[0].Describe();
    EXPECT_EQ(catalogue.Rows().size(), 6u);
    EXPECT_EQ(catalogue.Find("myfork")->release->channel, ReleaseChannel::Nightly);
}

TEST(Catalogue, MissingFileIsAProblemOnlyWhenAskedFor) {
    TempDir dir;
    const Catalogue quiet = Catalogue::Load({{dir.File("none.json"), false}});
    EXPECT_TRUE(quiet.Problems().empty());
    EXPECT_EQ(Ids(quiet), kBuiltInIds);

    const Catalogue told = Catalogue::Load({{dir.File("none.json"), true}});
    ASSERT_EQ(told.Problems().size(), 1u);
    EXPECT_EQ(told.Problems()[0].Describe(),
              dir.File("none.json") + ": cannot be opened: No such file or directory");
    EXPECT_EQ(Ids(told), kBuiltInIds);
}

struct ProblemCase {
    const char* name;
    std::string text;       // the file's content
    std::string expected;   // what the first problem says after "FILE: "
};

class BrokenFile : public ::testing::TestWithParam<ProblemCase> {};

// Every broken file leaves exactly the built-in rows, and says where it broke.
TEST_P(BrokenFile, NamesFileRowAndFieldAndKeepsTheBuiltInRows) {
    TempDir dir;
    const std::string path = dir.File("catalogue.json");
    WriteText(path, GetParam().text);
    const Catalogue catalogue = Catalogue::Load({{path, false}});
    EXPECT_EQ(Ids(catalogue), kBuiltInIds);
    ASSERT_FALSE(catalogue.Problems().empty());
    EXPECT_EQ(catalogue.Problems()[0].Describe(), path + ": " + GetParam().expected);
}

std::string ForkWith(const std::string& field, const std::string& value) {
    return RowsFile(R"j({"id": "myfork", "label": "My fork", "github": "someone/fork",
                        "asset": "fork_*.zip", "image": {"hackrf-one": ["a.bin"]}, ")j" +
                    field + "\": " + value + "}");
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, BrokenFile,
    ::testing::Values(
        ProblemCase{"NotJson", "{\"rows\": [\n  {\"id\": }\n]}",
                    "is not valid JSON (line 2, column 10)"},
        ProblemCase{"Empty", "", "is not valid JSON (line 1, column 1)"},
        // Refused by its size before a byte of it is read.
        ProblemCase{"TooLarge", RowsFile(std::string(kMaxCatalogueFileBytes, ' ')),
                    std::to_string(kMaxCatalogueFileBytes + 12) + " bytes long; at most " +
                        std::to_string(kMaxCatalogueFileBytes) + " are read"},
        ProblemCase{"NoRowsList", "{\"rows\": {}}", "must hold an object with a \"rows\" list"},
        ProblemCase{"UnknownTopField", "{\"rows\": [], \"colour\": 1}",
                    "field \"colour\" is not a known field"},
        ProblemCase{"RowNotAnObject", RowsFile("\"myfork\""), "rows[0]: must be an object, not string"},
        ProblemCase{"UnknownRowField", ForkWith("branch", "\"main\""),
                    "rows[0] (\"myfork\"): field \"branch\" is not a known field"},
        ProblemCase{"MakerRowInUserFile", ForkWith("maker", "{}"),
                    "rows[0] (\"myfork\"): field \"maker\" is not a field of a release row (rows 0-2 "
                    "are fixed)"},
        ProblemCase{"ChannelOfWrongType", ForkWith("channel", "3"),
                    "rows[0] (\"myfork\"): field \"channel\" must be a string, not number"},
        ProblemCase{"UnknownChannel", ForkWith("channel", "\"beta\""),
                    "rows[0] (\"myfork\"): field \"channel\" must be \"stable\" or \"nightly\""},
        ProblemCase{"SdcardOfWrongType", ForkWith("sdcard", "[]"),
                    "rows[0] (\"myfork\"): field \"sdcard\" must be a string, not array"},
        ProblemCase{"UnknownFamily", ForkWith("dfu", R"j({"hackrf-two": ["a.dfu"]})j"),
                    "rows[0] (\"myfork\"): field \"dfu.hackrf-two\" is not a board family "
                    "(\"hackrf-one\" or \"hackrf-pro\")"},
        ProblemCase{"EmptyPatternList", ForkWith("dfu", R"j({"hackrf-one": []})j"),
                    "rows[0] (\"myfork\"): field \"dfu.hackrf-one\" must be a list of one or more "
                    "entry patterns"},
        ProblemCase{"MissingRepository",
                    RowsFile(R"j({"id": "x", "label": "X", "asset": "a", "image": {"hackrf-one": ["a"]}})j"),
                    "rows[0] (\"x\"): field \"github\" is missing"},
        ProblemCase{"RepositoryWithoutOwner",
                    RowsFile(R"j({"id": "x", "label": "X", "github": "fork", "asset": "a",
                                 "image": {"hackrf-one": ["a"]}})j"),
                    "rows[0] (\"x\"): field \"github\" must be OWNER/NAME, e.g. \"someone/fork\""},
        ProblemCase{"RepositoryThatLeavesThePath",
                    RowsFile(R"j({"id": "x", "label": "X", "github": "../fork", "asset": "a",
                                 "image": {"hackrf-one": ["a"]}})j"),
                    "rows[0] (\"x\"): field \"github\" must be OWNER/NAME, e.g. \"someone/fork\""},
        ProblemCase{"NumericId",
                    RowsFile(R"j({"id": "7", "label": "X", "github": "a/b", "asset": "a",
                                 "image": {"hackrf-one": ["a"]}})j"),
                    "rows[0] (\"7\"): field \"id\" must not be a number, which would read as a row "
                    "index"},
        ProblemCase{"DuplicateId", RowsFile(std::string(kForkRow) + "," + kForkRow),
                    "rows[1] (\"myfork\"): field \"id\" is used by an earlier row of this file"},
        ProblemCase{"ReplacesAFixedRow",
                    RowsFile(R"j({"id": "havoc-master", "label": "X", "github": "a/b", "asset": "a",
                                 "image": {"hackrf-one": ["a"]}})j"),
                    "rows[0] (\"havoc-master\"): field \"id\" names one of rows 0-2, which cannot be "
                    "replaced"},
        ProblemCase{"TakesABuiltInLabel",
                    RowsFile(R"j({"id": "x", "label": "Mayhem (stable)", "github": "a/b", "asset": "a",
                                 "image": {"hackrf-one": ["a"]}})j"),
                    "rows[0] (\"x\"): field \"label\" is the label of row 3 (\"mayhem-stable\")"},
        // One bad row keeps the good row before it out too.
        ProblemCase{"GoodRowThenBadRow",
                    RowsFile(std::string(kForkRow) +
                             R"j(, {"id": "y", "label": "Y", "github": "a/b", "asset": "a"})j"),
                    "rows[1] (\"y\"): field \"image\" is missing"}),
    [](const auto& info) { return info.param.name; });

struct PathCase {
    const char* name;
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    std::optional<std::string> expected;
};

class UserPath : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        Keep("XDG_CONFIG_HOME");
        Keep("HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : m_kept)
            SetVariable(name, value);
    }
    static void Set(const char* name, const char* value) {
        SetVariable(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

private:
    void Keep(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        m_kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_kept;
};

TEST_P(UserPath, FollowsTheXdgRule) {
    if (!UserFoldersFollowXdg()) GTEST_SKIP() << "the user's folders come from elsewhere here";
    Set("XDG_CONFIG_HOME", GetParam().xdg);
    Set("HOME", GetParam().home);
    EXPECT_EQ(UserCataloguePath(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, UserPath,
    ::testing::Values(
        PathCase{"ConfigHome", "/cfg", "/home/u", "/cfg/vantrel/catalogue.json"},
        PathCase{"HomeWhenUnset", nullptr, "/home/u", "/home/u/.config/vantrel/catalogue.json"},
        PathCase{"RelativeConfigHomeIsIgnored", "cfg", "/home/u",
                 "/home/u/.config/vantrel/catalogue.json"},
        PathCase{"Neither", nullptr, nullptr, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrel::test
