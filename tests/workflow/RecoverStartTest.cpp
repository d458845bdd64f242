// START's recovery of a HackRF held in DFU mode: when it is offered, and the
// lines it writes on the way, from the DFU load to the flash, or to the step
// where it stopped with the flash untouched.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "DeviceReport.h"
#include "RecoverFixture.h"
#include "RecoverStart.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using Lines = std::vector<std::wstring>;
using std::chrono::milliseconds;

const Bytes& kImage = kRecoverImage;
const std::wstring kFound = L"1003 DFU mode.";
const std::wstring kLoading = L"1004 Loading into RAM\u2026";
const std::wstring kWaiting = L"1004 Waiting for the HackRF\u2026";

// The dialog's lines as they are written; a text written again over itself
// (the wait's ticks) counts once.
class RecordingView final : public StatusView {
public:
    int GetSelectedIndex() override {
        lines.push_back(L"asked for the selection");
        return 2;
    }
    void SetDlgItemText(int id, const std::wstring& text) override {
        const std::wstring line = std::to_wstring(id) + L" " + text;
        if (lines.empty() || lines.back() != line) lines.push_back(line);
    }
    void MessageBox(const std::wstring& text, const std::wstring&) override { lines.push_back(L"box " + text); }

    Lines lines;
};

class RecoverStartFlow : public RecoverFixture {
protected:
    RecordingView m_view;
};

TEST_F(RecoverStartFlow, ImageFileShowsEachStepThenItsOutcome) {
    hackrf_sim::AddDevice(HeldInDfuMode([](DeviceConfig& c) { c.dfu.comeback_ms = 200; }));
    const RecoverOutcome outcome = RunRecoverStart(m_view, m_request);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(m_view.lines, (Lines{kFound, kLoading, kWaiting, L"1003 ok.", L"1004 All Done."}));
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(kImage));
}

// The row's START run writes its own lines once the HackRF is up, and never
// asks the view for the selection: the row is the request's.
TEST_F(RecoverStartFlow, RowShowsEachStepThenTheStartRunsLines) {
    hackrf_sim::AddDevice(HeldInDfuMode());
    m_request.row = 0;
    const RecoverOutcome outcome = RunRecoverStart(m_view, m_request);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(m_view.lines,
              (Lines{kFound, kLoading, kWaiting, L"1003 Init.", L"1003 ok.", L"1004 All Done."}));
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(kImage));
}

struct Stop {
    const char* name;
    std::vector<DeviceConfig> devices;
    int row;          // -1: the image file
    Bytes image;      // written over the image file
    Bytes dfu_file;   // written over the DFU file; empty: the good one
    bool no_dfu_file = false;
    Lines lines;
};

void PrintTo(const Stop& stop, std::ostream* out) { *out << stop.name; }

class RecoverStartStops : public RecoverStartFlow, public ::testing::WithParamInterface<Stop> {};

TEST_P(RecoverStartStops, AtItsStepWithItsTextAndTheFlashUntouched) {
    const Stop& stop = GetParam();
    for (const DeviceConfig& config : stop.devices) hackrf_sim::AddDevice(config);
    if (!stop.image.empty()) WriteFile(m_request.image, stop.image);
    if (!stop.dfu_file.empty()) WriteFile(m_request.dfu_image, stop.dfu_file);
    if (stop.no_dfu_file) m_request.dfu_image = m_dir.File("absent.dfu");
    m_request.row = stop.row;
    m_request.wait = milliseconds(300);

    const RecoverOutcome outcome = RunRecoverStart(m_view, m_request);

    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_EQ(m_view.lines, stop.lines);
    for (std::size_t device = 0; device < stop.devices.size(); ++device)
        EXPECT_EQ(hackrf_sim::Flash(int(device)), FlashHolding(stop.devices[device].flash)) << "device " << device;
}

const std::string kHtml = "<html><body>404</body></html>";

Bytes Damaged(Bytes file) {
    file[100] ^= 0x01;
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RecoverStartStops,
    ::testing::Values(
        Stop{"ImageThatCannotBeFirmware", {HeldInDfuMode()}, -1, Bytes(kHtml.begin(), kHtml.end()), {}, false,
             {L"1004 Not a HackRF firmware image."}},
        Stop{"NoDfuFile", {HeldInDfuMode()}, -1, {}, {}, true, {L"1004 Cannot read the DFU file."}},
        Stop{"PlainImageForTheDfuFile", {HeldInDfuMode()}, -1, {}, RealLookingImage(70000, 15), false,
             {L"1004 Not a DFU file."}},
        Stop{"DamagedDfuFile", {HeldInDfuMode()}, 0, {},
             Damaged(hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12))), false,
             {L"1004 The DFU file is damaged."}},
        Stop{"DfuFileForAnotherDevice", {HeldInDfuMode()}, -1, {},
             hackrf_sim::DfuFile(hackrf_sim::LpcBootImage(40000, 12), 0x1D50, 0x6089), false,
             {L"1004 The DFU file is for another device."}},
        Stop{"GoneFromDfuMode", {DeviceConfig{}}, -1, {}, {}, false, {L"1004 No HackRF in DFU mode."}},
        // Row 1 is not served: the download fails while the HackRF is still in DFU mode.
        Stop{"RowThatCannotBeFetched", {HeldInDfuMode()}, 1, {}, {}, false,
             {kFound, L"1004 Unable to connect to maker.test!"}},
        Stop{"TwoDevicesInDfuMode", {HeldInDfuMode(), hackrf_sim::DfuModeDevice()}, -1, {}, {}, false,
             {kFound, kLoading, L"1004 More than one device in DFU mode."}},
        Stop{"NoPermission", {HeldInDfuMode([](DeviceConfig& c) { c.open_error = -3; })}, -1, {}, {}, false,
             {kFound, kLoading, L"1004 No permission to open the HackRF in DFU mode."}},
        Stop{"LoadStalls", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.stall_block = 4; })}, -1, {}, {}, false,
             {kFound, kLoading, L"1004 Loading into RAM failed."}},
        Stop{"NeverComesUp", {HeldInDfuMode([](DeviceConfig& c) { c.dfu.never_back = true; })}, -1, {}, {},
             false, {kFound, kLoading, kWaiting, L"1004 The HackRF did not come up."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Offered only where libhackrf found nothing and the bus holds a device in DFU mode.
struct Offer {
    const char* name;
    std::vector<DeviceConfig> devices;
    int probe_result;
    bool offered;
};

void PrintTo(const Offer& offer, std::ostream* out) { *out << offer.name; }

class RecoveryOffer : public DeviceTest, public ::testing::WithParamInterface<Offer> {};

TEST_P(RecoveryOffer, FollowsTheProbeAndTheBus) {
    const Offer& offer = GetParam();
    for (const DeviceConfig& config : offer.devices) hackrf_sim::AddDevice(config);
    EXPECT_EQ(DfuModeDeviceInstead(offer.probe_result), offer.offered);
}

INSTANTIATE_TEST_SUITE_P(
    Probes, RecoveryOffer,
    ::testing::Values(Offer{"NothingAttached", {}, kResultNotFound, false},
                      Offer{"HeldInDfuMode", {HeldInDfuMode()}, kResultNotFound, true},
                      Offer{"ProbeFailedOtherwise", {HeldInDfuMode()}, -1000, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
