// START on a release row in the dialog, against a loopback imitation of the
// Releases API: the Status line names the version flashed, a refusal says
// why, and a HackRF in DFU mode is recovered with the release's own RAM
// firmware, asking for no file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DfuFixtures.h"
#include "DialogFixture.h"
#include "FileFixtures.h"
#include "FirmwareImages.h"
#include "ReleasesApi.h"
#include "ScopedEnv.h"
#include "hackrf_sim.h"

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
        const std::vector<std::uint8_t> dfu = hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12));
        FakeRelease release{"v2.3.1", false, false, {}};
        release.assets.push_back(
            {"mayhem_v2.3.1_FIRMWARE.zip",
             MakeZip({{"portapack-mayhem-firmware.bin", std::string(m_image.begin(), m_image.end())},
                      {"utils/hackrf_one_usb.dfu", std::string(dfu.begin(), dfu.end())}}),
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
    EXPECT_FALSE(hackrf_sim::InDfuMode());
    EXPECT_TRUE(FlashHolds(m_image));
}

}  // namespace
}  // namespace vantrel::test
