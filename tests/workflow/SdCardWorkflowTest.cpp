// The card run's order: the folder is checked before the archive is
// fetched, and a failed fetch or a stop during it leaves the folder alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "FileFixtures.h"
#include "SdCardWorkflow.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

// Runs RunSdCard once for each row of a table and checks how far it got. The request's callbacks
// note when the folder was checked and when the archive was asked for. The archive callback also
// sets the flag that StopAfterDownload reports, so the stop arrives during the fetch. The
// outcome's flags and the folder's contents are then compared with the row.
class StopAfterDownload : public ProgressObserver {
public:
    void OnProgress(ProgressPhase, std::uint64_t, std::uint64_t) override {}
    bool StopRequested() override { return stop; }
    bool stop = false;
};

// The rows fill these fields by position, so a new bool in the middle would silently shift the
// ones after it.
struct CardRunCase {
    const char* name;
    bool folderExists;
    bool sourceGivesArchive;
    bool stopDuringDownload;
    bool fetched;    // the source was asked
    bool succeeded;
    bool archiveFailed;
    bool stoppedBefore;
    CardFailure failure;
    bool written;    // the archive's file is in the folder afterwards
};

void PrintTo(const CardRunCase& c, std::ostream* os) { *os << c.name; }

const CardRunCase kCardRuns[] = {
    {"MergesTheFetchedArchive", true, true, false, true, true, false, false, CardFailure::None, true},
    {"MissingFolderFetchesNothing", false, true, false, false, false, false, false,
     CardFailure::FolderMissing, false},
    {"FailedFetchLeavesTheFolderAlone", true, false, false, true, false, true, false,
     CardFailure::None, false},
    {"StopDuringTheDownloadWritesNothing", true, true, true, true, false, false, true,
     CardFailure::None, false},
};

class CardRun : public ::testing::TestWithParam<CardRunCase> {};

TEST_P(CardRun, ChecksTheFolderFetchesThenMerges)
{
    const CardRunCase& c = GetParam();
    TempDir work;
    const std::string archive = work.File("card.zip");
    WriteText(archive, MakeZip({{"APPS/a.ppma", "app"}}));
    const std::string folder = work.File("card");
    if (c.folderExists)
        fs::create_directory(folder);
    StopAfterDownload progress;
    bool fetched = false;

    SdCardRequest request;
    request.folder = folder;
    request.progress = &progress;
    request.archive = [&](ProgressObserver* observer) -> std::optional<std::string> {
        EXPECT_EQ(observer, &progress);
        fetched = true;
        // The archive is still returned after the stop is set, so the run must notice the stop
        // itself: stopped_before becomes true while archive_failed stays false.
        progress.stop = c.stopDuringDownload;
        if (!c.sourceGivesArchive)
            return std::nullopt;
        return archive;
    };
    bool checked = false;
    request.folder_checked = [&](const CardOutcome& folder) {
        EXPECT_FALSE(fetched) << "the folder's check is told before the fetch";
        EXPECT_TRUE(folder.Succeeded());
        checked = true;
    };
    const SdCardRunOutcome outcome = RunSdCard(request);

    // The callback is called only for a folder that passed its check; a missing folder shows in
    // the card's failure instead.
    EXPECT_EQ(checked, c.folderExists);
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_EQ(outcome.Succeeded(), c.succeeded);
    EXPECT_EQ(outcome.archive_failed, c.archiveFailed);
    EXPECT_EQ(outcome.stopped_before, c.stoppedBefore);
    // Stays None for a failed fetch and for a stop, which have flags of their own.
    EXPECT_EQ(outcome.card.failure, c.failure);
    EXPECT_EQ(fs::exists(folder + "/APPS/a.ppma"), c.written);
    if (c.succeeded) {
        // The archive holds a single file, hence one.
        EXPECT_EQ(outcome.card.added, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, CardRun, ::testing::ValuesIn(kCardRuns),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
