// The rows' image files without the device: one row's fetch with the digest
// of what it left, and the list of every row's local state.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "FetchWorkflow.h"
#include "FileFixtures.h"
#include "FirmwareCatalogue.h"
#include "LoopbackServers.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

const std::string kImage = ImageBytes(5000, 31);

class RowFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Enter();
        const FirmwareEntry& row = FirmwareCatalogue::Entry(0);
        m_maker.Serve(row.digest_path, Md5Hex(kImage), 200, "text/plain");
        m_maker.Serve(row.download_path, kImage);
        m_servers = {m_maker.BaseUrl(), "http://127.0.0.1:1", "maker.test", "release.test", ""};
    }

    TempDir m_dir;
    HttpServer m_maker;
    ServerSettings m_servers;
};

TEST_F(RowFiles, FetchLeavesTheImageAndNamesItsDigest) {
    const FetchRowOutcome outcome = FetchRow({0, m_servers});
    ASSERT_TRUE(outcome.Succeeded());
    EXPECT_EQ(outcome.index, 0);
    EXPECT_EQ(outcome.file, "portapack-h1-havoc.bin");
    EXPECT_EQ(outcome.md5, Md5Hex(kImage));
    EXPECT_EQ(ReadText(m_dir.File(outcome.file)), kImage);
}

TEST_F(RowFiles, FailedFetchNamesTheFileAndNoDigest) {
    const FetchRowOutcome outcome = FetchRow({1, m_servers});  // row 1 is not served
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(outcome.fetch.failure, FetchFailure::HttpStatus);
    EXPECT_EQ(outcome.file, "portapack-havoc-gps.bin");
    EXPECT_TRUE(outcome.md5.empty());
}

TEST_F(RowFiles, ListGivesEachRowItsSiteAndLocalState) {
    WriteText(m_dir.File("portapack-h1-firmware.bin"), kImage);
    TempDir cache;
    ScopedEnv emptyCache("XDG_CACHE_HOME", cache.Path().string());
    const RowList list = ListRows(m_servers);
    ASSERT_EQ(list.rows.size(), 5u);
    EXPECT_FALSE(list.cancelled);
    for (int index = 0; index < 3; ++index) {
        const RowState& row = list.rows[index];
        EXPECT_EQ(row.index, index);
        EXPECT_EQ(row.label, FirmwareCatalogue::Entry(index).label);
        EXPECT_EQ(row.site, index < 2 ? L"maker.test" : L"release.test");
        EXPECT_EQ(row.present, index == 2) << index;
        EXPECT_EQ(row.md5, index == 2 ? Md5Hex(kImage) : "") << index;
    }
    EXPECT_EQ(list.rows[2].file, "portapack-h1-firmware.bin");
    // The release rows follow, with nothing resolved yet and no request made.
    for (int index = 3; index < 5; ++index) {
        const RowState& row = list.rows[index];
        EXPECT_EQ(row.index, index);
        EXPECT_TRUE(row.release);
        EXPECT_EQ(row.id, index == 3 ? "mayhem-stable" : "mayhem-nightly");
        EXPECT_EQ(row.site, L"github.com/portapack-mayhem/mayhem-firmware");
        EXPECT_FALSE(row.resolved.has_value());
        EXPECT_FALSE(row.refresh.has_value());
    }
}

TEST_F(RowFiles, StoppedListEndsBeforeTheNextRow) {
    const std::atomic<bool> stop{true};
    const RowList list = ListRows(m_servers, &stop);
    EXPECT_TRUE(list.cancelled);
    EXPECT_TRUE(list.rows.empty());
}

}  // namespace
}  // namespace vantrel::test
