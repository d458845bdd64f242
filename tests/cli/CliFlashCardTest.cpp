// `vantrel-cli flash ROW --sdcard DIR`: the release's SD card content goes
// into the folder first, then the same release's image onto the simulated
// HackRF; a card that fails, or a firmware of another release, stops the run
// before anything is erased.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "FileFixtures.h"
#include "FirmwareImages.h"
#include "ReleasesApi.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kCard = MakeZip({{"APPS/a.ppma", "app"}, {"FREQMAN/list.txt", "f=1"}});

FakeRelease Release(const std::string& tag, const Bytes& image, std::optional<std::string> cardDigest = {}) {
    FakeRelease release{tag, false, false, {}};
    release.assets.push_back({"mayhem_" + tag + "_COPY_TO_SDCARD.zip", kCard, std::move(cardDigest), {}, {}});
    release.assets.push_back({"mayhem_" + tag + "_FIRMWARE.zip",
                              MakeZip({{"portapack-mayhem-firmware.bin", Text(image)}}), {}, {}, {}});
    return release;
}

class CliFlashCard : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        hackrf_sim::DeviceConfig config;
        config.board_id = 2;
        config.flash = RandomBytes(hackrf_sim::kFlashSize, 5);
        m_before = config.flash;
        hackrf_sim::AddDevice(config);
        fs::create_directory(m_card);
    }
    CliResult Cli(std::vector<std::string> args) {
        args.insert(args.begin(), {"--dir", m_dir.Path().string(), "--github-api", m_api.Base()});
        return RunCli(args);
    }
    bool CardFilled() const { return fs::exists(m_card + "/FREQMAN/list.txt"); }

    TempDir m_home;
    ScopedEnv m_cache{"XDG_CACHE_HOME", m_home.File("cache")};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_home.File("config")};
    ScopedEnv m_token{"GITHUB_TOKEN", std::nullopt};
    ReleasesApi m_api;
    std::string m_card = m_home.File("card");
    Bytes m_image = MayhemImage("v2.3.1", 1);
    Bytes m_before;
};

TEST_F(CliFlashCard, FillsTheCardThenFlashesTheSameRelease) {
    m_api.Publish(Release("v2.3.1", m_image));
    const CliResult result = Cli({"flash", "mayhem-stable", "--sdcard", m_card});
    EXPECT_EQ(result.code, 0) << result.err;
    const std::size_t card = result.out.find(": 2 new, 0 updated, 0 unchanged, 0 skipped");
    const std::size_t flashed = result.out.find("Status: All Done. v2.3.1\n");
    ASSERT_NE(card, std::string::npos) << result.out;
    ASSERT_NE(flashed, std::string::npos) << result.out;
    EXPECT_LT(card, flashed) << "the card comes first";
    EXPECT_TRUE(CardFilled());
    EXPECT_EQ(hackrf_sim::Flash(0), FlashHolding(m_image));
}

TEST_F(CliFlashCard, CardThatFailsLeavesTheFlashAlone) {
    m_api.Publish(Release("v2.3.1", m_image, ""));  // the card archive has no digest
    const CliResult result = Cli({"flash", "mayhem-stable", "--sdcard", m_card});
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("no SHA-256 digest for mayhem_v2.3.1_COPY_TO_SDCARD.zip"));
    EXPECT_THAT(result.err, HasSubstr("the HackRF's flash was not touched"));
    EXPECT_THAT(result.out, Not(HasSubstr("Status:")));
    EXPECT_FALSE(CardFilled());
    EXPECT_EQ(hackrf_sim::Flash(0), m_before);
}

// The API out of reach: the card and the firmware cached from different
// releases do not go together, so nothing is erased.
TEST_F(CliFlashCard, FirmwareOfAnotherReleaseIsNotFlashed) {
    m_api.Publish(Release("v2.3.1", m_image));
    ASSERT_EQ(Cli({"sdcard", "mayhem-stable", "--to", m_card}).code, 0);
    m_api.Publish(Release("v2.3.2", MayhemImage("v2.3.2", 2)));
    ASSERT_EQ(Cli({"fetch", "mayhem-stable"}).code, 0);
    m_api.FailWith(503);
    const CliResult result = Cli({"flash", "mayhem-stable", "--sdcard", m_card});
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("v2.3.2"));
    EXPECT_THAT(result.err, HasSubstr("v2.3.1"));
    EXPECT_EQ(hackrf_sim::Flash(0), m_before);
}

struct MisuseCase {
    const char* name;
    std::vector<std::string> args;
    const char* err;
};

class CliFlashCardMisuse : public CliFlashCard, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(CliFlashCardMisuse, IsAUsageErrorThatTouchesNothing) {
    m_api.Publish(Release("v2.3.1", m_image));
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--sdcard", m_card});
    const CliResult result = Cli(args);
    EXPECT_EQ(result.code, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().err));
    EXPECT_TRUE(m_api.ApiRequests().empty());
    EXPECT_FALSE(CardFilled());
    EXPECT_EQ(hackrf_sim::Flash(0), m_before);
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, CliFlashCardMisuse,
    ::testing::Values(MisuseCase{"RowWithoutACard", {"flash", "havoc/master"}, "has no SD card archive"},
                      MisuseCase{"WithAll", {"flash", "mayhem-stable", "--all"},
                                 "--sdcard fills one card, so it does not go with --all"},
                      MisuseCase{"OnFetch", {"fetch", "mayhem-stable"}, "--sdcard applies to flash only"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
