// One exit code per kind of failure, as --help and the README table them.

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <functional>

#include "CliSupport.h"
#include "ExitCodes.h"
#include "LoopbackServers.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;

struct ExitCase {
    const char* name;
    std::function<void()> plug;  // the devices on the bus
    std::vector<std::string> args;  // "@image" is replaced by a real-looking image file
    int expected;
};

class CliExitCodes : public DeviceTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitCodes, TellsTheKindOfFailure) {
    const ExitCase& c = GetParam();
    if (c.plug) c.plug();
    WriteFile(m_dir.File("image.bin"), RealLookingImage(2000));
    WriteFile(m_dir.File("empty.bin"), {});
    HttpServer empty_mirror;  // answers every path with 404
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        if (arg == "@image") {
            args.push_back(m_dir.File("image.bin"));
        } else if (arg == "@empty") {
            args.push_back(m_dir.File("empty.bin"));
        } else if (arg == "@mirror") {
            args.push_back(empty_mirror.BaseUrl());
        } else if (arg == "@dir") {
            args.push_back(m_dir.Path().string());
        } else {
            args.push_back(arg);
        }
    }
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, c.expected) << result.err;
}

void OneDevice() { hackrf_sim::AddDevice(); }
std::function<void()> DeviceWith(std::function<void(DeviceConfig&)> shape) {
    return [shape] {
        DeviceConfig config;
        shape(config);
        hackrf_sim::AddDevice(config);
    };
}

using namespace vantrel::cli;

INSTANTIATE_TEST_SUITE_P(
    Table, CliExitCodes,
    ::testing::Values(
        ExitCase{"Ok", OneDevice, {"write", "@image"}, kExitOk},
        ExitCase{"UnknownOption", OneDevice, {"write", "@image", "--fast"}, kExitUsage},
        ExitCase{"NoCommand", OneDevice, {}, kExitUsage},
        ExitCase{"MissingArgument", OneDevice, {"read"}, kExitUsage},
        ExitCase{"ForceOutsideWrite", OneDevice, {"read", "@image", "--force"}, kExitUsage},
        ExitCase{"MirrorWithoutScheme", nullptr, {"fetch", "0", "--maker-server", "example.org"},
                 kExitUsage},
        ExitCase{"MirrorWithPath", nullptr,
                 {"fetch", "0", "--maker-server", "http://127.0.0.1:9/files"}, kExitUsage},
        ExitCase{"MirrorWithOtherScheme", nullptr,
                 {"fetch", "2", "--release-server", "ftp://127.0.0.1"}, kExitUsage},
        ExitCase{"DirThatDoesNotExist", nullptr, {"list", "--dir", "/nonexistent/vantrel"},
                 kExitUsage},
        ExitCase{"NoDevice", nullptr, {"write", "@image"}, kExitNoDevice},
        ExitCase{"NoDeviceForInfo", nullptr, {"info"}, kExitNoDevice},
        ExitCase{"NoDeviceWithThatSerial", OneDevice, {"read", "@image", "--serial", "ffff"},
                 kExitNoDevice},
        ExitCase{"DeviceBusy", DeviceWith([](DeviceConfig& c) { c.claim_error = LIBUSB_ERROR_BUSY; }),
                 {"write", "@image"}, kExitNoDevice},
        ExitCase{"FetchFailed", nullptr, {"fetch", "0", "--dir", "@dir", "--maker-server", "@mirror"},
                 kExitFetchFailed},
        ExitCase{"FlashRowFetchFailed", OneDevice,
                 {"flash", "1", "--dir", "@dir", "--maker-server", "@mirror"}, kExitFetchFailed},
        ExitCase{"ImageRejected", OneDevice, {"write", "@empty"}, kExitImageRejected},
        ExitCase{"ImageMissing", OneDevice, {"write", "/nonexistent/image.bin"}, kExitImageRejected},
        ExitCase{"ImageMissingEvenWithForce", OneDevice,
                 {"write", "--force", "/nonexistent/image.bin"}, kExitImageRejected},
        ExitCase{"WriteFailsOnThePage",
                 DeviceWith([](DeviceConfig& c) {
                     c.fail_write_number = 3;
                     c.fail_write_error = LIBUSB_ERROR_PIPE;
                 }),
                 {"write", "@image"}, kExitDeviceIo},
        ExitCase{"EraseFails",
                 DeviceWith([](DeviceConfig& c) { c.erase_error = LIBUSB_ERROR_IO; }),
                 {"write", "@image"}, kExitDeviceIo},
        ExitCase{"NoAutoReset", DeviceWith([](DeviceConfig& c) { c.usb_api_version = 0x0100; }),
                 {"write", "@image"}, kExitNotRestarted},
        ExitCase{"RestartRefused",
                 DeviceWith([](DeviceConfig& c) { c.reset_error = LIBUSB_ERROR_PIPE; }),
                 {"write", "@image"}, kExitNotRestarted},
        ExitCase{"VerifyMismatch",
                 DeviceWith([](DeviceConfig& c) {
                     c.write_protected = true;
                     c.flash = RandomBytes(hackrf_sim::kFlashSize, 9);
                 }),
                 {"write", "@image", "--verify"}, kExitVerifyMismatch}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
