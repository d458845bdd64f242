// A verified image must survive a power cut once the fetch has said so: its
// bytes are synced before it is renamed into place, and the folder after.
// fsync, rename and syncfs are wrapped at link time (SyncRecorder.h), so the
// order in which the code under test calls them is recorded and a failure can
// be injected, without touching that code.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "FirmwareCatalogue.h"
#include "FirmwareDownloader.h"
#include "LoopbackServers.h"
#include "SyncRecorder.h"
#include "TempDir.h"
#include "WithoutRoot.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

const FirmwareEntry& kHavoc = FirmwareCatalogue::Entry(0);
const FirmwareEntry& kRelease = FirmwareCatalogue::Entry(2);
const std::string kNewImage = ImageBytes(5000, 1);
const std::string kOldImage = ImageBytes(4000, 2);

class Durability : public ::testing::Test {
protected:
    Durability() {
        m_dir.Enter();
        // Symbolic links resolved, as /proc names the files.
        m_real = fs::canonical(m_dir.Path()).string();
    }
    ServerSettings Settings() const {
        return {m_maker.BaseUrl(), m_release.BaseUrl(), "maker.test", "release.test",
                Md5Hex(kNewImage)};
    }
    std::vector<std::string> Events() const { return m_sync.Events(); }
    // Position of the first event that starts with `prefix`, or -1.
    static long Find(const std::vector<std::string>& events, const std::string& prefix) {
        const auto it = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.rfind(prefix, 0) == 0;
        });
        return it == events.end() ? -1 : it - events.begin();
    }
    // Checks: the temporary file of `name` synced, then renamed over it,
    // then the folder synced.
    // An extracted file may instead be synced with its file system, by a
    // syncfs after it was written: the one before its rename.
    void ExpectSyncedRenamedSynced(const std::vector<std::string>& events, const std::string& name,
                                   bool byFileSystem = false) {
        const std::string temp = m_real + "/." + name + ".";
        long synced = Find(events, "fsync " + temp);
        if (byFileSystem) {
            const long renamedAt = Find(events, "rename " + temp);
            synced = -1;
            for (long i = 0; i < renamedAt; ++i)
                if (events[i] == "syncfs " + m_real) synced = i;
        }
        const long renamed = Find(events, "rename " + temp);
        ASSERT_GE(renamed, 0) << name << " was not renamed into place";
        EXPECT_NE(events[renamed].find(" -> " + m_real + "/" + name), std::string::npos);
        EXPECT_GE(synced, 0) << name << " was not synced";
        EXPECT_LT(synced, renamed) << name << " was renamed before it was synced";
        const auto folderAfter =
            std::find(events.begin() + renamed, events.end(), "fsync " + m_real);
        EXPECT_NE(folderAfter, events.end()) << "the folder was not synced after the rename";
    }

    SyncRecorder m_sync;
    TempDir m_dir;
    std::string m_real;
    HttpServer m_maker;
    HttpServer m_release;
};

TEST_F(Durability, MakerImageIsSyncedBeforeItsRenameAndTheFolderAfter) {
    WriteText(m_dir.File("portapack-h1-havoc.bin"), kOldImage);
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(kHavoc.download_path, kNewImage);
    ASSERT_TRUE(CFirmwareDownloader().FetchMakerImage(kHavoc, Settings()));
    ExpectSyncedRenamedSynced(Events(), "portapack-h1-havoc.bin");
}

TEST_F(Durability, ReleaseImageAndEveryExtractedFileAreSyncedBeforeTheirRename) {
    m_release.Serve(kRelease.download_path,
                    MakeZip({{"portapack-h1-firmware.bin", kNewImage}, {"README.txt", "r"}}));
    ASSERT_TRUE(CFirmwareDownloader().FetchRelease(Settings()));
    const auto events = Events();
    for (const char* name : {"portapack-h1-firmware.bin", "portapack-h1-firmware-20190405.zip"}) {
        SCOPED_TRACE(name);
        ExpectSyncedRenamedSynced(events, name);
    }
    ExpectSyncedRenamedSynced(events, "README.txt", true);
}

// The other files of a release are synced with their file system before any
// of them is renamed; a failed sync renames none of them.
TEST_F(Durability, FailedSyncOfTheExtractedFilesRenamesNone) {
    m_release.Serve(kRelease.download_path,
                    MakeZip({{"portapack-h1-firmware.bin", kNewImage}, {"README.txt", "r"}}));
    m_sync.FailFileSystemSync();
    const FetchOutcome outcome = CFirmwareDownloader().FetchReleaseOutcome(Settings());
    m_sync.FailFileSystemSync(false);
    ASSERT_FALSE(outcome.skipped_entries.empty());
    EXPECT_EQ(outcome.skipped_entries.back(), (SkippedEntry{"README.txt", EntrySkip::WriteFailed, EIO}));
    EXPECT_FALSE(fs::exists(m_dir.File("README.txt")));
}

TEST_F(Durability, FailedSyncKeepsTheOldImage) {
    WriteText(m_dir.File("portapack-h1-havoc.bin"), kOldImage);
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(kHavoc.download_path, kNewImage);
    m_sync.FailSyncUnder(m_real + "/.portapack-h1-havoc.bin.");
    const FetchOutcome outcome = CFirmwareDownloader().FetchMakerImageOutcome(kHavoc, Settings());
    EXPECT_EQ(static_cast<int>(outcome.failure), static_cast<int>(FetchFailure::WriteFailed));
    EXPECT_EQ(outcome.error_number, EIO);
    EXPECT_EQ(ReadText(m_dir.File("portapack-h1-havoc.bin")), kOldImage);
    EXPECT_EQ(Find(Events(), "rename "), -1) << "an unsynced image was renamed into place";
    EXPECT_EQ(Listing(m_dir.Path()), std::set<std::string>{"portapack-h1-havoc.bin"});
}

// In a working directory that may not be written, the image is rewritten in
// place and synced; nothing is renamed into the directory.
TEST_F(Durability, ImageRewrittenInPlaceIsSynced) {
    const std::string image = m_dir.File("portapack-h1-havoc.bin");
    WriteText(image, kOldImage);
    ::chmod(image.c_str(), 0666);
    ::chmod(m_dir.Path().c_str(), 0555);
    m_maker.Serve(kHavoc.digest_path, Md5Hex(kNewImage));
    m_maker.Serve(kHavoc.download_path, kNewImage);
    const ServerSettings settings = Settings();
    TempDir scratch;
    fs::permissions(scratch.Path(), fs::perms::all | fs::perms::sticky_bit);
    const std::string scratchPath = scratch.Path().string();

    const auto answer = RunWithoutRootFor([&] {
        ::setenv("TMPDIR", scratchPath.c_str(), 1);
        const bool fetched = CFirmwareDownloader().FetchMakerImage(kHavoc, settings);
        std::ostringstream out;
        out << fetched << '\n';
        for (const auto& event : Events()) out << event << '\n';
        return out.str();
    });
    ::chmod(m_dir.Path().c_str(), 0700);
    if (!answer) GTEST_SKIP() << "cannot run the fetch as a user other than root";

    std::istringstream in(*answer);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "1");
    std::vector<std::string> events;
    while (std::getline(in, line)) events.push_back(line);
    EXPECT_NE(Find(events, "fsync " + m_real + "/portapack-h1-havoc.bin"), -1)
        << "the rewritten image was not synced";
    EXPECT_EQ(Find(events, "rename "), -1);
    EXPECT_EQ(ReadText(image), kNewImage);
}

}  // namespace
}  // namespace vantrel::test
