// The catalogue's two lookups and the working directory they build paths on.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "FirmwareCatalogue.h"
#include "WorkingDirectory.h"
#include "KitPlatform.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

struct EntryCase {
    int index;
    int row;
    const wchar_t* label;
    const char* image_file;
};

class EntryLookup : public ::testing::TestWithParam<EntryCase> {};

// "Index5", "IndexMinus1": test names may hold letters, digits and '_' only.
std::string IndexName(int index) {
    return index < 0 ? "IndexMinus" + std::to_string(-index) : "Index" + std::to_string(index);
}

TEST_P(EntryLookup, AnyIndexButZeroAndOneIsTheReleaseRow) {
    const FirmwareEntry& entry = FirmwareCatalogue::Entry(GetParam().index);
    EXPECT_EQ(entry.index, GetParam().row);
    EXPECT_STREQ(entry.label, GetParam().label);
    EXPECT_STREQ(entry.image_file, GetParam().image_file);
    EXPECT_EQ(entry.source,
              GetParam().row == 2 ? FirmwareSource::ReleaseArchive : FirmwareSource::MakerServer);
}

INSTANTIATE_TEST_SUITE_P(
    FirmwareCatalogue, EntryLookup,
    ::testing::Values(EntryCase{0, 0, L"havoc/master", "/portapack-h1-havoc.bin"},
                      EntryCase{1, 1, L"havoc/gpssim", "/portapack-havoc-gps.bin"},
                      EntryCase{2, 2, L"sharebrained/20190405", "/portapack-h1-firmware.bin"},
                      EntryCase{5, 2, L"sharebrained/20190405", "/portapack-h1-firmware.bin"},
                      EntryCase{7, 2, L"sharebrained/20190405", "/portapack-h1-firmware.bin"},
                      EntryCase{-1, 2, L"sharebrained/20190405", "/portapack-h1-firmware.bin"}),
    [](const auto& info) { return IndexName(info.param.index); });

TEST(FirmwareCatalogue, RowsCarryTheirServerPaths) {
    const FirmwareEntry& havoc = FirmwareCatalogue::Entry(0);
    EXPECT_STREQ(havoc.digest_path, "/Uploads/Download/havoc.md5");
    EXPECT_STREQ(havoc.download_path, "/Uploads/Download/portapack-h1-havoc.bin");
    const FirmwareEntry& gps = FirmwareCatalogue::Entry(1);
    EXPECT_STREQ(gps.digest_path, "/Uploads/Download/havoc_gps.md5");
    EXPECT_STREQ(gps.download_path, "/Uploads/Download/portapack-havoc-gps.bin");
    const FirmwareEntry& release = FirmwareCatalogue::Entry(2);
    EXPECT_STREQ(release.download_path,
                 "/sharebrained/portapack-hackrf/releases/download/20190405/"
                 "portapack-h1-firmware-20190405.zip");
    EXPECT_STREQ(release.archive_file, "/portapack-h1-firmware-20190405.zip");
}

struct LabelCase {
    int index;
    std::optional<std::wstring> label;
};

class SourceLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(SourceLabel, OnlyTheThreeRowsHaveOne) {
    ServerSettings settings;
    settings.maker_site_name = "maker.test";
    settings.release_site_name = "release.test";
    EXPECT_EQ(FirmwareCatalogue::SourceLabel(GetParam().index, settings), GetParam().label);
}

// -1 means no selection: compared as unsigned it is not below 2, and an index
// past the rows changes nothing, unlike the entry lookup.
INSTANTIATE_TEST_SUITE_P(FirmwareCatalogue, SourceLabel,
                         ::testing::Values(LabelCase{-1, std::nullopt}, LabelCase{0, L"maker.test"},
                                           LabelCase{1, L"maker.test"}, LabelCase{2, L"release.test"},
                                           LabelCase{3, std::nullopt}, LabelCase{5, std::nullopt}),
                         [](const auto& info) { return IndexName(info.param.index); });

TEST(WorkingDirectory, LongerThanTheOldLimit) {
    if (kOnWindows) GTEST_SKIP() << "Windows keeps a working directory of at most MAX_PATH characters";
    TempDir dir;
    std::filesystem::path deep = dir.Path();
    while (deep.string().size() <= 600) deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    dir.Enter();
    std::filesystem::current_path(deep);

    EXPECT_EQ(WorkingDirectory(), deep.string());
    EXPECT_EQ(WorkingPath("/portapack-h1-havoc.bin"), deep.string() + "/portapack-h1-havoc.bin");
}

TEST(WorkingDirectory, RemovedDirectoryCannotBeRead) {
    TempDir dir;
    const auto gone = dir.Path() / "gone";
    std::filesystem::create_directory(gone);
    dir.Enter();
    std::filesystem::current_path(gone);
    if (kOnWindows) GTEST_SKIP() << "Windows removes no folder that is a working directory";
    std::filesystem::remove(gone);

    EXPECT_EQ(WorkingDirectory(), std::nullopt);
    EXPECT_EQ(WorkingPath("/portapack-h1-havoc.bin"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::test
