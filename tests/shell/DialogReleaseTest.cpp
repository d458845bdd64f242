// START on a release row in the dialog, against a loopback imitation of the
// Releases API: the Status line names the version flashed, each row its own
// channel's, with the API of the settings file as the program reads it; a
// refusal says why; a cached release that stands in is told once the run is
// over; and a HackRF in DFU mode is recovered with the release's own RAM
// firmware, asking for no file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>

#include "DfuFixtures.h"
#include "DialogFixture.h"
#include "FileFixtures.h"
#include "FirmwareImages.h"
#include "ReleasesApi.h"
#include "ReleaseWorkflow.h"
#include "ScopedEnv.h"
#include "SettingsFile.h"
#include "hackrf_sim.h"
#include "resource.h"

namespace vantrel::test {
namespace {

const std::wstring kApiQuestion = L"A HackRF in DFU mode is attached. Recover it with this firmware?";

class DialogReleaseTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        m_options.servers.github_api_base = m_api.Base();
    }
    void Publish(bool digest = true) {
            FakeRelease release{"v2.3.1", false, false, {}};
        release.assets.push_back(
            {"mayhem_v2.3.1_FIRMWARE.zip",
             MakeZip({{"portapack-mayhem-firmware.bin", std::string(m_image.begin(), m_image.end())},
                      {"utils/hackrf_one_usb.dfu", std::string(m_dfu.begin(), m_dfu.end())}}),
             digest ? std::nullopt : std::optional<std::string>(""), {}, {}});
        m_api.Publish(release);
    }
    bool FlashHolds(const Bytes& image) const {
        Bytes expected(hackrf_sim::kFlashSize, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin());
        return hackrf_sim::Flash(0) == expected;
    }

    TempDir m_home;
    ScopedEnv m_cache{"XDG_CACHE_HOME", m_home.File("cache")};
    ReleasesApi m_api;
    Bytes m_image = MayhemImage("v2.3.1");
    const Bytes m_dfu = hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12));
    const std::wstring m_site = L"127.0.0.1/portapack-mayhem/mayhem-firmware";
};

TEST_F(DialogReleaseTest, StartFlashesTheReleaseAndNamesItsVersion) {
    Publish();
    hackrf_sim::DeviceConfig config;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 3);
    hackrf_sim::AddDevice(config);
    Select(3);
    ClickStart();
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{m_site, L"ok.", L"All Done. v2.3.1"}));
    EXPECT_TRUE(FlashHolds(m_image));
}

TEST_F(DialogReleaseTest, ReleaseWithoutADigestIsRefusedOnTheStatusLine) {
    Publish(/*digest=*/false);
    hackrf_sim::DeviceConfig config;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 3);
    hackrf_sim::AddDevice(config);
    Select(3);
    ClickStart();
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{
                           m_site, L"ok.",
                           L"the release publishes no SHA-256 digest for mayhem_v2.3.1_FIRMWARE.zip"}));
    EXPECT_EQ(hackrf_sim::Flash(0), config.flash);
}

TEST_F(DialogReleaseTest, DfuModeIsRecoveredWithTheReleasesRamFirmware) {
    Publish();
    hackrf_sim::DeviceConfig held = hackrf_sim::DfuModeDevice();
    held.flash = RandomBytes(200000, 13);
    hackrf_sim::AddDevice(held);
    Select(3);
    SeenMessageBox question;
    // Yes, and no file chooser: the release brings the DFU file.
    wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&question, wxID_YES));
    EXPECT_EQ(question.message, kApiQuestion);
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{m_site, L"ok.", L"All Done. v2.3.1"}));
    EXPECT_EQ(hackrf_sim::DfuRam(0), Bytes(m_dfu.begin(), m_dfu.end() - 16)) << "not the release's DFU file";
    EXPECT_FALSE(hackrf_sim::InDfuMode());
    EXPECT_TRUE(FlashHolds(m_image));
}

// Both channels published: the nightly row flashes the newer prerelease,
// the stable row (above) the latest release.
TEST_F(DialogReleaseTest, NightlyRowFlashesTheNewestPrereleaseAndNamesItsVersion) {
    Publish();
    const Bytes nightly = MayhemImage("n_261230", 2);
    FakeRelease prerelease{"nightly-tag-2026-12-30", true, false, {}};
    prerelease.assets.push_back({"mayhem_nightly-tag-2026-12-30_FIRMWARE.zip",
                                 MakeZip({{"portapack-mayhem-firmware.bin", std::string(nightly.begin(), nightly.end())}}),
                                 {}, {}, {}});
    m_api.Publish(prerelease);
    hackrf_sim::AddDevice();
    Select(4);
    ClickStart();
    EXPECT_EQ(Lines(), (std::vector<std::wstring>{m_site, L"ok.", L"All Done. n_261230"}));
    EXPECT_TRUE(FlashHolds(nightly));
}

// As the program starts: the settings file in the user's folder names the
// API, and the dialog is made with what was read.
TEST_F(DialogReleaseTest, ReleaseRowIsFlashedThroughTheApiOfTheSettingsFile) {
    ScopedEnv config("XDG_CONFIG_HOME", m_home.File("config"));
    std::filesystem::create_directories(m_home.File("config") + "/vantrel");
    std::ofstream(m_home.File("config") + "/vantrel/settings.json")
        << R"({"github_api": ")" << m_api.Base() << R"("})";
    const SettingsFileOutcome file = ReadUserSettings();
    ASSERT_TRUE(file.found && !file.Refused()) << file.problem;
    RunOptions options = m_options;
    options.servers = file.settings.servers;
    ASSERT_EQ(options.servers.github_api_base, m_api.Base());
    Publish();
    hackrf_sim::AddDevice();

    m_dialog = new CVantrelDlg(nullptr, options, Catalogue::LoadDefault());
    m_dialog->Show();
    LetToolkitCatchUp();
    Select(3);
    ClickStart();

    EXPECT_EQ(LineText(IDC_STATIC_STATUS), L"All Done. v2.3.1");
    EXPECT_TRUE(FlashHolds(m_image));
    EXPECT_FALSE(m_api.ApiRequests().empty());
}

// Built for the HackRF Pro only: refused for the HackRF One before the erase.
TEST_F(DialogReleaseTest, ImageForAnotherBoardIsRefusedOnTheStatusLine) {
    m_image = FirmwareImage({kImageFlashSize, 0x10u, "v2.3.1", true, 0, 2});
    Publish();
    hackrf_sim::DeviceConfig config;
    config.flash = RandomBytes(hackrf_sim::kFlashSize, 3);
    hackrf_sim::AddDevice(config);
    Select(3);
    ClickStart();
    EXPECT_NE(LineText(IDC_STATIC_STATUS).find(L"is not for this board"), std::wstring::npos)
        << LineText(IDC_STATIC_STATUS);
    for (const hackrf_sim::RequestRecord& request : hackrf_sim::Requests(0))
        EXPECT_NE(request.request, hackrf_sim::kSpiflashErase) << "the flash was erased";
    EXPECT_EQ(hackrf_sim::Flash(0), config.flash);
}

// The API out of reach: the release cached by an earlier run is flashed,
// and once the run is over a box says so, with its version.
TEST_F(DialogReleaseTest, CachedReleaseStandsInAndIsToldAfterTheRun) {
    Publish();
    const Catalogue catalogue = Catalogue::BuiltIn();
    ReleaseFetchRequest earlier;
    earlier.row = catalogue.Row(3);
    earlier.servers = m_options.servers;
    ASSERT_TRUE(FetchReleaseAsset(earlier).Succeeded());
    m_api.FailWith(500);
    hackrf_sim::AddDevice();

    Select(3);
    SeenMessageBox notice;
    wxTEST_DIALOG(ClickStart(), ExpectMessageBox(&notice));

    ASSERT_TRUE(notice.shown);
    EXPECT_EQ(notice.parent, &Dialog());
    EXPECT_EQ(notice.icon, wxICON_INFORMATION);
    EXPECT_TRUE(notice.message.Contains("cached release v2.3.1")) << notice.message;
    EXPECT_EQ(LineText(IDC_STATIC_STATUS), L"All Done. v2.3.1") << "the box came before the run's end";
    EXPECT_TRUE(FlashHolds(m_image));
}

}  // namespace
}  // namespace vantrel::test
