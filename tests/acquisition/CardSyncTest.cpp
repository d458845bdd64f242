// A card pulled out after "done" must hold every file, and a card's flash
// makes one sync per file slow: the files are renamed into place unsynced,
// and the card's file system is synced once, after the last rename, before
// success is reported. fsync, rename and syncfs are wrapped at link time.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "SdCardInstall.h"
#include "TempDir.h"
#include "ZipFixtures.h"

extern "C" {
int __real_fsync(int fd);
int __wrap_fsync(int fd);
int __real_rename(const char* from, const char* to);
int __wrap_rename(const char* from, const char* to);
int __real_syncfs(int fd);
int __wrap_syncfs(int fd);
}

namespace {

std::vector<std::string> g_events;  // "fsync", "rename TO", "syncfs"
bool g_failSyncfs = false;

}  // namespace

int __wrap_fsync(int fd)
{
    g_events.push_back("fsync");
    return __real_fsync(fd);
}

int __wrap_rename(const char* from, const char* to)
{
    g_events.push_back(std::string("rename ") + std::filesystem::path(to).filename().string());
    return __real_rename(from, to);
}

int __wrap_syncfs(int fd)
{
    g_events.push_back("syncfs");
    if (g_failSyncfs) {
        errno = EIO;
        return -1;
    }
    return __real_syncfs(fd);
}

namespace vantrel::test {
namespace {

class CardSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteZip(m_archive, {{"APPS/a.ppma", "a"}, {"APPS/b.ppma", "b"}});
        std::filesystem::create_directory(m_folder);
        g_events.clear();
        g_failSyncfs = false;
    }

    TempDir m_work;
    std::string m_archive = m_work.File("card.zip");
    std::string m_folder = m_work.File("card");
};

TEST_F(CardSync, SyncsTheFileSystemOnceAfterTheLastRename)
{
    const CardOutcome outcome = InstallCard(m_archive, m_folder);

    EXPECT_EQ(outcome.failure, CardFailure::None);
    EXPECT_EQ(g_events, (std::vector<std::string>{"rename a.ppma", "rename b.ppma", "syncfs"}));
}

TEST_F(CardSync, AFailedSyncIsAFailure)
{
    g_failSyncfs = true;

    const CardOutcome outcome = InstallCard(m_archive, m_folder);

    EXPECT_EQ(outcome.failure, CardFailure::SyncFailed);
    EXPECT_EQ(outcome.error_number, EIO);
    EXPECT_EQ(outcome.added, 2u);
}

TEST_F(CardSync, ARunThatWritesNothingSyncsNothing)
{
    ASSERT_TRUE(InstallCard(m_archive, m_folder).Succeeded());
    g_events.clear();

    EXPECT_TRUE(InstallCard(m_archive, m_folder).Succeeded());
    EXPECT_EQ(g_events, std::vector<std::string>{});
}

}  // namespace
}  // namespace vantrel::test
