// Recovery from DFU mode as one sequence: the step it stops at for each
// fault, what it tells its observer on the way, and that it flashes only
// the HackRF that the RAM firmware brought up.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "RecoverFixture.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Events = std::vector<std::string>;
using std::chrono::milliseconds;

// Runs RecoverFromDfu against simulated devices and compares the ordered list of events with an
// expected one. RecordingObserver serves as both the sequence's observer and the START run's view,
// so the reports of both land in m_events in the order they were made. The stop cases combine
// devices, a row and replacement files, and expect a stage together with unchanged flash. The
// tests after them follow successful recoveries from an image file, from a fetched row, and with a
// second HackRF on the bus.
constexpr const char* kSerial = kDfuModeSerial;
const Bytes& kImage = kRecoverImage;

// Cuts each wide character down to one char, so only ASCII survives. The view lines expected here
// are plain ASCII.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Every step the sequence reports, in one list, the START run's lines among
// them. The wait's ticks are counted apart: how many there are depends on time.
class RecordingObserver final : public RecoverObserver, public StatusView {
public:
    void OnDfuDeviceFound() override { m_events.push_back("found"); }
    void OnFetched(const FetchRowOutcome& fetched) override { m_events.push_back("fetched " + fetched.file); }
    void OnLoadBegin(std::size_t bytes) override { m_events.push_back("load " + std::to_string(bytes)); }
    void OnLoadEnd() override { m_events.push_back("loaded"); }
    void OnWaitBegin(milliseconds limit) override {
        m_events.push_back("wait " + std::to_string(limit.count()));
    }
    void OnWaiting(milliseconds, milliseconds) override { ++m_ticks; }
    void OnWaitEnd() override { m_events.push_back("waited"); }
    void OnUp(const std::string& serial) override { m_events.push_back("up " + serial); }
    StatusView& View() override { return *this; }

    int GetSelectedIndex() override {
        // Leaves a mark in the list, so that a call breaks the exact comparison of events. The 2
        // also differs from the rows requested here, which are -1, 0 and 1.
        m_events.push_back("asked for the selection");
        return 2;
    }
    void SetDlgItemText(int id, const std::wstring& text) override {
        m_events.push_back(std::to_string(id) + " " + Narrow(text));
    }
    void MessageBox(const std::wstring& text, const std::wstring&) override {
        m_events.push_back("box " + Narrow(text));
    }

    Events m_events;
    int m_ticks = 0;
};

// The event expected for the good DFU file. Such a file ends in a 16-byte suffix that is not part
// of the firmware sent to the device, so the count is the file's size less 16. The image built
// here must be as long as the one in the fixture's file.
std::string Loaded() {
    return "load " + std::to_string(hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12)).size() - 16);
}

class RecoverFlow : public RecoverFixture {
protected:
    RecordingObserver m_observer;
};

struct StopCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    int row;                       // -1: the image file
    Bytes image;                   // written over the image file
    Bytes dfu_file;                // written over the DFU file; empty: the good one
    RecoverStage stage;
    // Compared whole and in order; an empty list means the sequence stopped before it reported a
    // device.
    Events events;
};

class RecoverStops : public RecoverFlow, public ::testing::WithParamInterface<StopCase> {};

TEST_P(RecoverStops, AtItsStepWithTheFlashUntouched) {
    const StopCase& c = GetParam();
    for (const DeviceConfig& config : c.devices) hackrf_sim::AddDevice(config);
    if (!c.image.empty()) WriteFile(m_request.image, c.image);
    if (!c.dfu_file.empty()) WriteFile(m_request.dfu_image, c.dfu_file);
    m_request.row = c.row;
    // This case waits out its whole limit, so a shorter one saves time. The limit is reported too,
    // hence "wait 300" in its events where the successful runs have "wait 2000".
    if (c.stage == RecoverStage::NotUp) m_request.wait = milliseconds(300);

    const RecoverOutcome outcome = RecoverFromDfu(m_request, m_observer);

    EXPECT_EQ(outcome.stage, c.stage);
    EXPECT_EQ(m_observer.m_events, c.events);
    EXPECT_FALSE(outcome.Succeeded());
    // Devices are numbered in the order they were added, which is the order of c.devices.
    for (std::size_t device = 0; device < c.devices.size(); ++device) {
        EXPECT_EQ(hackrf_sim::Flash(int(device)), FlashHolding(c.devices[device].flash)) << "device " << device;
    }
}

const std::string kHtml = "<html><body>404</body></html>";

// The event lists pin the order of the checks. A refused image or DFU file leaves no "found"
// although a device is in DFU mode, so the files are checked first. NothingAttached asks for row 0
// and gets no fetch, so the device is looked for before the download. "loaded" and "waited" mark
// the end of a step, not its success: the first appears after a stalled load, the second when
// nothing came up.
INSTANTIATE_TEST_SUITE_P(
    Faults, RecoverStops,
    ::testing::Values(
        StopCase{"ImageThatCannotBeFirmware", {HeldInDfuMode()}, -1, Bytes(kHtml.begin(), kHtml.end()), {},
                 RecoverStage::ImageRefused, {}},
        StopCase{"PlainImageForTheDfuFile", {HeldInDfuMode()}, -1, {}, RealLookingImage(70000, 15),
                 RecoverStage::DfuFileRefused, {}},
        StopCase{"OnlyARunningHackrf", {DeviceConfig{}}, -1, {}, {}, RecoverStage::NoDfuDevice, {}},
        StopCase{"NothingAttached", {}, 0, {}, {}, RecoverStage::NoDfuDevice, {}},
        // Row 1 is not served: the download fails while the HackRF is still in DFU mode.
        StopCase{"RowThatCannotBeFetched", {HeldInDfuMode()}, 1, {}, {}, RecoverStage::FetchFailed, {"found"}},
        StopCase{"LoadStalls", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.stall_block = 4; })}, -1, {}, {},
                 RecoverStage::LoadFailed, {"found", Loaded(), "loaded"}},
        StopCase{"NeverComesUp", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.never_back = true; })}, -1, {}, {},
                 RecoverStage::NotUp, {"found", Loaded(), "loaded", "wait 300", "waited"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecoverFlow, ImageFileIsFlashedVerifiedAndRestarted) {
    // The device returns after 200 ms, well within the 2000 ms limit, and the wait must tick at
    // least once before that.
    hackrf_sim::AddDevice(HeldInDfuMode([](DeviceConfig& c) { c.dfu.comeback_ms = 200; }));
    m_request.run.flash.verify = false;  // the recovery reads back all the same

    const RecoverOutcome outcome = RecoverFromDfu(m_request, m_observer);

    ASSERT_EQ(outcome.stage, RecoverStage::Flashed);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(outcome.up.serial, kSerial);
    // For an image file the read-back is reported in outcome.write; for a row it is in
    // outcome.start.
    EXPECT_TRUE(outcome.write.report.verified);
    EXPECT_EQ(m_observer.m_events, (Events{"found", Loaded(), "loaded", "wait 2000", "waited",
                                           std::string("up ") + kSerial}));
    EXPECT_GT(m_observer.m_ticks, 0);
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(kImage));
    EXPECT_FALSE(hackrf_sim::InDfuMode());
}

// The download falls between "found" and the load, so a failed one leaves the HackRF still in DFU
// mode. The START run's three lines come only after "up".
TEST_F(RecoverFlow, RowIsFetchedBeforeTheLoadAndFlashedByAStartRunOfThatRow) {
    hackrf_sim::AddDevice(HeldInDfuMode());
    m_request.row = 0;

    const RecoverOutcome outcome = RecoverFromDfu(m_request, m_observer);

    ASSERT_EQ(outcome.stage, RecoverStage::Flashed);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_TRUE(outcome.start.flash_report.verified);
    EXPECT_EQ(outcome.fetched.md5, Md5Hex(std::string(kImage.begin(), kImage.end())));
    // The view's own selection is never asked: the row is the request's.
    EXPECT_EQ(m_observer.m_events,
              (Events{"found", "fetched portapack-h1-havoc.bin", Loaded(), "loaded", "wait 2000", "waited",
                      std::string("up ") + kSerial, "1003 Init.", "1003 ok.", "1004 All Done."}));
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(kImage));
}

TEST_F(RecoverFlow, FlashesTheHackrfThatCameUpAndNoOther) {
    DeviceConfig running;
    running.serial = "000000000000000000000000000000aa";
    running.flash = RandomBytes(5000, 3);
    hackrf_sim::AddDevice(running);
    hackrf_sim::AddDevice(HeldInDfuMode());
    // Names the wrong device on purpose: unless the serial that came up replaces it, the image
    // would go to device 0.
    m_request.run.flash.serial = running.serial;  // whatever the caller had in mind

    const RecoverOutcome outcome = RecoverFromDfu(m_request, m_observer);

    ASSERT_EQ(outcome.stage, RecoverStage::Flashed);
    EXPECT_EQ(outcome.up.serial, kSerial);
    EXPECT_EQ(hackrf_sim::Flash(1), ErasedThen(kImage));
    EXPECT_EQ(hackrf_sim::Flash(0), FlashHolding(running.flash));
}

}  // namespace
}  // namespace vantrel::test
