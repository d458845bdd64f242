// A card pulled out after "done" must hold every file, and a card's flash
// makes one sync per file slow: the files are renamed into place unsynced,
// and the card's file system is synced once, after the last rename, before
// success is reported. fsync, rename and syncfs are wrapped at link time
// (SyncRecorder.h).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "SdCardInstall.h"
#include "SyncRecorder.h"
#include "TempDir.h"
#include "ZipFixtures.h"

namespace vantrel::test {
namespace {

// The recorder's events as the card's steps: "rename NAME" with the file's
// name, "syncfs" and "fsync".
std::vector<std::string> Steps(const SyncRecorder& sync)
{
    std::vector<std::string> steps;
    for (const std::string& event : sync.Events()) {
        const auto arrow = event.find(" -> ");
        if (event.rfind("rename ", 0) == 0 && arrow != std::string::npos)
            steps.push_back("rename " + std::filesystem::path(event.substr(arrow + 4)).filename().string());
        else
            steps.push_back(event.substr(0, event.find(' ')));
    }
    return steps;
}

class CardSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteZip(m_archive, {{"APPS/a.ppma", "a"}, {"APPS/b.ppma", "b"}});
        std::filesystem::create_directory(m_folder);
        m_sync.ClearEvents();
    }

    SyncRecorder m_sync;
    TempDir m_work;
    std::string m_archive = m_work.File("card.zip");
    std::string m_folder = m_work.File("card");
};

TEST_F(CardSync, SyncsTheFileSystemOnceAfterTheLastRename)
{
    const CardOutcome outcome = InstallCard(m_archive, m_folder);

    EXPECT_EQ(outcome.failure, CardFailure::None);
    EXPECT_EQ(Steps(m_sync), (std::vector<std::string>{"rename a.ppma", "rename b.ppma", "syncfs"}));
}

TEST_F(CardSync, AFailedSyncIsAFailure)
{
    m_sync.FailFileSystemSync();

    const CardOutcome outcome = InstallCard(m_archive, m_folder);

    EXPECT_EQ(outcome.failure, CardFailure::SyncFailed);
    EXPECT_EQ(outcome.error_number, EIO);
    EXPECT_EQ(outcome.added, 2u);
}

TEST_F(CardSync, ARunThatWritesNothingSyncsNothing)
{
    ASSERT_TRUE(InstallCard(m_archive, m_folder).Succeeded());
    m_sync.ClearEvents();

    EXPECT_TRUE(InstallCard(m_archive, m_folder).Succeeded());
    EXPECT_EQ(Steps(m_sync), std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel::test
