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
        } else if (arg.rfind("@dir", 0) == 0) {
            args.push_back(m_dir.Path().string() + arg.substr(4));
        } else {
            args.push_back(arg);
        }
    }
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.code, c.expected) << result.err;
}

void OneDevice() { hackrf_sim::AddDevice(); }
void InDfuMode() {
    DeviceConfig dfu;
    dfu.dfu_mode = true;
    hackrf_sim::AddDevice(dfu);
}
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
        ExitCase{"UnknownCommand", OneDevice, {"bogus"}, kExitUsage},
        ExitCase{"FetchRowNotInCatalogue", nullptr, {"fetch", "9", "--dir", "@dir"}, kExitUsage},
        ExitCase{"FetchWithSerial", nullptr, {"fetch", "0", "--serial", "5b2f"}, kExitUsage},
        ExitCase{"ReadWithVerify", OneDevice, {"read", "@dir/dump.bin", "--verify"}, kExitUsage},
        ExitCase{"InfoWithMakerServer", OneDevice, {"info", "--maker-server", "@mirror"},
                 kExitUsage},
        ExitCase{"AllWithSerial", OneDevice, {"flash", "0", "--all", "--serial", "5b2f"},
                 kExitUsage},
        ExitCase{"AllWithBackup", OneDevice, {"flash", "0", "--all", "--backup", "@dir/old.bin"},
                 kExitUsage},
        // std::regex recursed once per character and ran out of stack.
        ExitCase{"MirrorWithA30000CharacterHost", nullptr,
                 {"list", "--maker-server", "http://" + std::string(30000, 'a')}, kExitUsage},
        ExitCase{"MirrorWithCredentials", nullptr,
                 {"list", "--maker-server", "http://alice:s3cret@127.0.0.1:9"}, kExitOk},
        ExitCase{"NoDevice", nullptr, {"write", "@image"}, kExitNoDevice},
        ExitCase{"NoDeviceForInfo", nullptr, {"info"}, kExitNoDevice},
        ExitCase{"OnlyADfuModeDeviceForInfo", InDfuMode, {"info"}, kExitNoDevice},
        ExitCase{"NoDeviceWithThatSerial", OneDevice, {"read", "@dir/dump.bin", "--serial", "ffff"},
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

struct MirrorMessageCase {
    const char* name;
    std::string url;        // "@mirror" is replaced by a 404 server's host and port
    const char* says;       // in the error
    std::vector<std::string> hides;
};

class CliMirrorMessage : public ::testing::TestWithParam<MirrorMessageCase> {
protected:
    TempDir m_dir;
};

// A mirror's credentials never reach the terminal or a log, and a very
// long URL does not fill the screen.
TEST_P(CliMirrorMessage, ShowsTheUrlWithoutItsCredentials) {
    const MirrorMessageCase& c = GetParam();
    HttpServer empty_mirror;
    std::string url = c.url;
    if (const auto at = url.find("@mirror"); at != std::string::npos) {
        url.replace(at, 7, "@127.0.0.1:" + std::to_string(empty_mirror.Port()));
    }
    const CliResult result =
        RunCli({"fetch", "0", "--dir", m_dir.Path().string(), "--maker-server", url});
    EXPECT_NE(result.code, 0);
    EXPECT_THAT(result.err, ::testing::HasSubstr(c.says));
    for (const std::string& hidden : c.hides) {
        EXPECT_THAT(result.out + result.err + result.console.out + result.console.err,
                    ::testing::Not(::testing::HasSubstr(hidden)));
    }
    EXPECT_LT(result.err.size(), 400u) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliMirrorMessage,
    ::testing::Values(
        MirrorMessageCase{"RefusedUrlWithAPath", "http://alice:s3cret@127.0.0.1:9/files",
                          "\"http://127.0.0.1:9/files\"", {"alice", "s3cret"}},
        MirrorMessageCase{"RefusedScheme", "ftp://bob:pw0rd@127.0.0.1", "\"ftp://127.0.0.1\"",
                          {"bob", "pw0rd"}},
        MirrorMessageCase{"FailedFetch", "http://carol:hunter2@mirror", "127.0.0.1",
                          {"carol", "hunter2"}},
        MirrorMessageCase{"LongHost", "http://" + std::string(30000, 'a'),
                          "is 30007 characters long", {std::string(100, 'a')}}),
    [](const auto& info) { return std::string(info.param.name); });

// A mirror's user name and password are for that server to check: each
// request to it carries them as HTTP basic authentication.
struct CredentialsCase {
    const char* name;
    const char* row;
    const char* flag;
    std::vector<std::string> paths;  // each must be requested with the credentials
    int code;                        // of the fetch
};

const std::string kArchivePath =
    "/sharebrained/portapack-hackrf/releases/download/20190405/portapack-h1-firmware-20190405.zip";

class CliMirrorCredentials : public ::testing::TestWithParam<CredentialsCase> {
protected:
    TempDir m_dir;
};

TEST_P(CliMirrorCredentials, ReachTheServer) {
    const CredentialsCase& c = GetParam();
    const Bytes image = RealLookingImage(3000);
    HttpServer mirror;
    mirror.Serve("/Uploads/Download/havoc.md5", Md5Of(image), 200, "text/plain");
    mirror.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(image));
    mirror.Serve(kArchivePath, Text(ZipOf(image, "portapack-h1-firmware.bin")));
    const std::string url = "http://alice:s3cret@127.0.0.1:" + std::to_string(mirror.Port());
    const CliResult result = RunCli({"fetch", c.row, "--dir", m_dir.Path().string(), c.flag, url});
    EXPECT_EQ(result.code, c.code) << result.err;
    for (const std::string& path : c.paths) {
        EXPECT_EQ(mirror.HeaderOf(path, "Authorization"), std::vector<std::string>{"Basic YWxpY2U6czNjcmV0"})
            << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, CliMirrorCredentials,
    ::testing::Values(
        CredentialsCase{"MakerServer", "0", "--maker-server",
                        {"/Uploads/Download/havoc.md5", "/Uploads/Download/portapack-h1-havoc.bin"}, 0},
        // Downloaded, then refused: this build pins no digest for the archive.
        CredentialsCase{"ReleaseServer", "2", "--release-server", {kArchivePath}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// flash --all exits with its children's worst code, in the README's order:
// 7, 5, 6, 2, 4, 3, 1, 8, then any other, then 0; either way round.
struct WorstCase {
    int a;
    int b;
    int worst;
};

class CliWorstCode : public ::testing::TestWithParam<WorstCase> {};

TEST_P(CliWorstCode, RanksAsTheReadmeSays) {
    const WorstCase& c = GetParam();
    EXPECT_EQ(cli::WorstExitCode(c.a, c.b), c.worst) << c.a << " and " << c.b;
    EXPECT_EQ(cli::WorstExitCode(c.b, c.a), c.worst) << c.b << " and " << c.a;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CliWorstCode,
                         ::testing::Values(WorstCase{7, 5, 7}, WorstCase{5, 6, 5}, WorstCase{6, 2, 6},
                                           WorstCase{2, 4, 2}, WorstCase{4, 3, 4}, WorstCase{3, 1, 3},
                                           WorstCase{1, 8, 1}, WorstCase{8, 42, 8}, WorstCase{42, 0, 42},
                                           WorstCase{12, 0, 12}, WorstCase{7, 12, 7}, WorstCase{0, 0, 0}));

}  // namespace
}  // namespace vantrel::test
