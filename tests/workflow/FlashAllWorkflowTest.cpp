// The decisions before every attached HackRF is flashed with one row: the
// image is fetched once and before any HackRF is touched, and each HackRF
// found gets that file.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "Catalogue.h"
#include "DeviceTest.h"
#include "FileFixtures.h"
#include "FirmwareCatalogue.h"
#include "FirmwareImages.h"
#include "FlashAllWorkflow.h"
#include "LoopbackServers.h"
#include "ReleasesApi.h"
#include "ScopedEnv.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;

const std::string kImage = ImageBytes(5000, 41);

std::string AsText(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class FlashAllPlanning : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_dir.Enter();
        const FirmwareEntry& row = FirmwareCatalogue::Entry(0);
        m_maker.Serve(row.digest_path, Md5Hex(kImage), 200, "text/plain");
        m_maker.Serve(row.download_path, kImage);
        m_request.fetch.servers = {m_maker.BaseUrl(), "http://127.0.0.1:1", "maker.test", "release.test", ""};
    }

    void Attach(const std::string& serial) {
        DeviceConfig config;
        config.serial = serial;
        hackrf_sim::AddDevice(config);
    }
    bool AnyRequestSent() const {
        for (int device = 0; device < 2; ++device) {
            for (const auto& record : hackrf_sim::Requests(device)) {
                if (record.request == hackrf_sim::kSpiflashErase || record.request == hackrf_sim::kSpiflashWrite)
                    return true;
            }
        }
        return false;
    }

    HttpServer m_maker;
    FlashAllRequest m_request;
};

TEST_F(FlashAllPlanning, FetchesOnceThenNamesTheImageAndEveryHackrf) {
    Attach("00000000000000000000000000000a11");
    Attach("00000000000000000000000000000b22");
    const FlashAllPlan plan = PlanFlashAll(m_request);
    ASSERT_EQ(plan.stage, FlashAllStage::Ready);
    // The same path, whichever separator Windows was given.
    EXPECT_EQ(std::filesystem::path(plan.image), std::filesystem::path(m_dir.File("portapack-h1-havoc.bin")));
    EXPECT_EQ(ReadText(plan.image), kImage);
    ASSERT_EQ(plan.hackrfs.size(), 2u);
    EXPECT_EQ(plan.hackrfs[0].serial, "00000000000000000000000000000a11");
    EXPECT_EQ(plan.hackrfs[1].serial, "00000000000000000000000000000b22");
    EXPECT_EQ(m_maker.RequestCount(FirmwareCatalogue::Entry(0).download_path), 1u);
    EXPECT_FALSE(AnyRequestSent());
}

TEST_F(FlashAllPlanning, FailedFetchStopsBeforeTheBus) {
    Attach("00000000000000000000000000000a11");
    m_request.fetch.index = 1;  // not served
    const FlashAllPlan plan = PlanFlashAll(m_request);
    EXPECT_EQ(plan.stage, FlashAllStage::FetchFailed);
    EXPECT_EQ(plan.fetched.file, "portapack-havoc-gps.bin");
    EXPECT_TRUE(plan.hackrfs.empty());
    EXPECT_EQ(hackrf_sim::InitCount(), 0) << "the bus was looked at";
}

TEST_F(FlashAllPlanning, StopDuringTheFetchTouchesNoHackrf) {
    Attach("00000000000000000000000000000a11");
    const std::atomic<bool> stop{true};
    m_request.cancel = &stop;
    const FlashAllPlan plan = PlanFlashAll(m_request);
    EXPECT_EQ(plan.stage, FlashAllStage::Cancelled);
    EXPECT_TRUE(plan.hackrfs.empty());
    EXPECT_EQ(hackrf_sim::InitCount(), 0);
}

// A release row stops before the bus in the same way: a stop that came
// during the release's fetch, or a release that cannot be had.
struct ReleaseStopCase {
    const char* name;
    bool stop;
    bool published;
    FlashAllStage stage;
};

class FlashAllReleaseStops : public FlashAllPlanning, public ::testing::WithParamInterface<ReleaseStopCase> {};

TEST_P(FlashAllReleaseStops, BeforeAnyHackrfIsLookedAt) {
    const ReleaseStopCase& c = GetParam();
    ScopedEnv cache("XDG_CACHE_HOME", m_dir.File("cache"));
    ReleasesApi api;
    if (c.published) {
        FakeRelease release{"v2.3.1", false, false, {}};
        release.assets.push_back({"mayhem_v2.3.1_FIRMWARE.zip",
                                  MakeZip({{"firmware/firmware_hackrf.bin", AsText(MayhemImage())}}),
                                  {}, {}, {}});
        api.Publish(release);
    }
    Attach("00000000000000000000000000000a11");
    m_request.fetch.index = Catalogue::BuiltIn().Find("mayhem-stable")->index;
    m_request.fetch.servers.github_api_base = api.Base();
    const std::atomic<bool> stop{c.stop};
    m_request.cancel = &stop;
    const FlashAllPlan plan = PlanFlashAll(m_request);
    EXPECT_EQ(plan.stage, c.stage);
    EXPECT_TRUE(plan.hackrfs.empty());
    EXPECT_EQ(hackrf_sim::InitCount(), 0) << "the bus was looked at";
}

INSTANTIATE_TEST_SUITE_P(
    Release, FlashAllReleaseStops,
    ::testing::Values(ReleaseStopCase{"StopDuringTheFetch", true, true, FlashAllStage::Cancelled},
                      ReleaseStopCase{"NothingPublished", false, false, FlashAllStage::FetchFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashAllPlanning, NothingAttachedIsNoHackrf) {
    EXPECT_EQ(PlanFlashAll(m_request).stage, FlashAllStage::NoHackrf);
}

}  // namespace
}  // namespace vantrel::test
