// What is attached, as the front ends list it: HackRFs by serial suffix, the
// devices held in DFU mode, and why no HackRF can be used.

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <atomic>
#include <string>
#include <vector>

#include "DeviceReport.h"
#include "DeviceTest.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;

DeviceConfig Running(const std::string& serial) {
    DeviceConfig config;
    config.serial = serial;
    return config;
}

DeviceConfig Denied() {
    DeviceConfig config;
    config.open_error = LIBUSB_ERROR_ACCESS;
    return config;
}

std::vector<std::string> Serials(const DeviceReport& report) {
    std::vector<std::string> serials;
    for (const DeviceInfo& device : report.hackrfs) serials.push_back(device.serial);
    return serials;
}

struct ReportCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    std::string serial;
    std::vector<std::string> listed;
    int dfu_devices;
};

class DeviceReportCases : public DeviceTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(DeviceReportCases, ListsWhatTheSerialMayName) {
    for (const DeviceConfig& config : GetParam().devices) hackrf_sim::AddDevice(config);
    const DeviceReport report = ReportDevices(GetParam().serial);
    EXPECT_EQ(report.list_result, 0);
    EXPECT_EQ(Serials(report), GetParam().listed);
    EXPECT_EQ(report.dfu_devices, GetParam().dfu_devices);
    EXPECT_FALSE(report.cancelled);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, DeviceReportCases,
    ::testing::Values(
        ReportCase{"Nothing", {}, "", {}, 0},
        ReportCase{"TwoInBusOrder", {Running("00000000000000000000000000000a11"), Running("00000000000000000000000000000b22")},
                   "", {"00000000000000000000000000000a11", "00000000000000000000000000000b22"}, 0},
        ReportCase{"BySuffix", {Running("00000000000000000000000000000a11"), Running("00000000000000000000000000000b22")},
                   "b22", {"00000000000000000000000000000b22"}, 0},
        // One that cannot be opened has no serial, and may be the one asked for.
        ReportCase{"UnreadableSerialIsKept", {Denied(), Running("00000000000000000000000000000b22")}, "a11", {""}, 0},
        ReportCase{"BesideOneInDfuMode", {Running("00000000000000000000000000000a11"), hackrf_sim::DfuModeDevice()},
                   "", {"00000000000000000000000000000a11"}, 1},
        // A device in DFU mode has no serial to match.
        ReportCase{"DfuModeNotLookedForWithASerial", {hackrf_sim::DfuModeDevice()}, "a11", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, StoppedReportSkipsTheDfuScan) {
    hackrf_sim::AddDevice(Running("00000000000000000000000000000a11"));
    hackrf_sim::AddDevice(hackrf_sim::DfuModeDevice());
    const std::atomic<bool> stop{true};
    const DeviceReport report = ReportDevices({}, &stop);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.hackrfs.size(), 1u);
    EXPECT_EQ(report.dfu_devices, 0);
}

struct UnavailableCase {
    const char* name;
    std::vector<DeviceConfig> devices;
    DeviceAccess access;
    int dfu_devices;
};

class Unavailable : public DeviceTest, public ::testing::WithParamInterface<UnavailableCase> {};

TEST_P(Unavailable, TellsMissingFromDeniedAndNoticesDfuMode) {
    for (const DeviceConfig& config : GetParam().devices) hackrf_sim::AddDevice(config);
    const Unavailability why = DiagnoseUnavailable();
    EXPECT_EQ(why.access, GetParam().access);
    EXPECT_EQ(why.dfu_devices, GetParam().dfu_devices);
}

INSTANTIATE_TEST_SUITE_P(
    Buses, Unavailable,
    ::testing::Values(UnavailableCase{"Nothing", {}, DeviceAccess::NotFound, 0},
                      UnavailableCase{"OnlyInDfuMode", {hackrf_sim::DfuModeDevice()}, DeviceAccess::NotFound, 1},
                      UnavailableCase{"NoPermission", {Denied()}, DeviceAccess::NoPermission, 0},
                      UnavailableCase{"Usable", {DeviceConfig{}}, DeviceAccess::Usable, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
