// `flash ROW` is one START run: its lines are the texts the same run writes
// on the dialog's view, each under the label the dialog shows beside it.

#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <thread>

#include "Cli.h"
#include "CliSupport.h"
#include "LoopbackServers.h"
#include "FlashWriter.h"
#include "StartWorkflow.h"
#include "Text.h"

namespace vantrel::test {
namespace {

using hackrf_sim::DeviceConfig;
using ::testing::HasSubstr;
using ::testing::Not;

// The lines a dialog would show, in the order the run writes them.
class RecordingView : public StatusView {
public:
    explicit RecordingView(int index) : m_index(index) {}
    int GetSelectedIndex() override { return m_index; }
    void SetDlgItemText(int id, const std::wstring& text) override {
        const char* label = id == IDC_STATIC_DEVICE ? "HackRF One Status: " : "Status: ";
        lines.push_back(label + cli::ToUtf8(text));
    }
    // A message box's text comes out as the lines it holds.
    void MessageBox(const std::wstring& text, const std::wstring&) override {
        for (const std::string& line : Lines(cli::ToUtf8(text) + "\n")) lines.push_back(line);
    }
    std::vector<std::string> lines;

private:
    int m_index;
};

struct Scenario {
    const char* name;
    const char* row;  // as given on the command line
    int index;
    bool device;
    bool serve;       // the mirror has the row's digest and image
    std::vector<std::string> expected;
    int exit_code;
    std::vector<std::string> causes = {};  // what stderr must say, in this order
    std::function<void(DeviceConfig&)> fault = {};
};

// The old contents stay on a write-protected chip; pages only clear bits.
// A HackRF One r9 and a HackRF Pro, which the rows' legacy images predate.
void OneR9(DeviceConfig& c) {
    c.board_id = 4;
    c.board_rev = 0x84;
}
void Pro(DeviceConfig& c) {
    c.board_id = 5;
    c.board_rev = 0x00;
    c.supported_platforms = 0x10;
}

void WriteProtected(DeviceConfig& c) {
    c.write_protected = true;
    c.flash = RandomBytes(hackrf_sim::kFlashSize, 21);
}

class CliFlashRow : public DeviceTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void Prepare() {
        hackrf_sim::Reset();
        if (GetParam().device) {
            DeviceConfig config;
            if (GetParam().fault) GetParam().fault(config);
            hackrf_sim::AddDevice(config);
        }
        std::filesystem::remove(m_dir.File("portapack-h1-havoc.bin"));
        std::filesystem::remove(m_dir.File("portapack-havoc-gps.bin"));
    }

    Bytes m_image = RealLookingImage(3000);
    HttpServer m_maker;
};

TEST_P(CliFlashRow, PrintsTheRunsTextsAndEndsWithTheirExitCode) {
    const Scenario& s = GetParam();
    if (s.serve) {
        m_maker.Serve("/Uploads/Download/havoc.md5", Md5Of(m_image), 200, "text/plain");
        m_maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(m_image));
        m_maker.Serve("/Uploads/Download/havoc_gps.md5", Md5Of(m_image), 200, "text/plain");
        m_maker.Serve("/Uploads/Download/portapack-havoc-gps.bin", Text(m_image));
    }

    // The dialog's run, with the same servers.
    Prepare();
    RecordingView view(s.index);
    RunOptions options;
    options.servers = CompiledServerSettings();
    options.servers.maker_server_base = m_maker.BaseUrl();
    options.servers.maker_site_name = "127.0.0.1";
    {
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.Path());
        Console ignored;
        CaptureConsole(ignored, [&] {
            RunStart(view, options);
            return 0;
        });
        std::filesystem::current_path(previous);
    }
    EXPECT_EQ(view.lines, s.expected);

    Prepare();
    const CliResult result = RunCli({"flash", s.row, "--dir", m_dir.Path().string(),
                                     "--maker-server", m_maker.BaseUrl()});
    EXPECT_EQ(Lines(result.out), view.lines);
    EXPECT_EQ(result.code, s.exit_code) << result.err;
    if (s.exit_code == 0) {
        EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(m_image));
        EXPECT_THAT(result.err, Not(HasSubstr("vantrel-cli:")));
    }
    // Every explanation is on stderr, so `flash 0 > log` still shows why.
    std::size_t from = 0;
    for (const std::string& cause : s.causes) {
        const std::size_t at = result.err.find(cause, from);
        EXPECT_NE(at, std::string::npos) << "\"" << cause << "\" missing from:\n" << result.err;
        if (at != std::string::npos) from = at + cause.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliFlashRow,
    ::testing::Values(
        Scenario{"Success", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.", "Status: All Done."}, 0},
        Scenario{"SuccessByLabel", "havoc/gpssim", 1, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.", "Status: All Done."}, 0},
        Scenario{"NoDevice", "0", 0, false, true,
                 {"HackRF One Status: Init.", "HackRF One Status: HackRF not found"}, 2,
                 {"vantrel-cli: no HackRF found"}},
        Scenario{"DeviceBusy", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: Resource busy"}, 2,
                 {"vantrel-cli: cannot open the HackRF: Resource busy (-1000)"},
                 [](DeviceConfig& c) { c.claim_error = LIBUSB_ERROR_BUSY; }},
        Scenario{"MirrorWithoutTheImage", "0", 0, true, false,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.",
                  "Status: Unable to connect to 127.0.0.1!"},
                 3, {"vantrel-cli: ", "127.0.0.1"}},
        Scenario{"EraseFails", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.", "Status: Input/Output Error"},
                 5,
                 {"vantrel-cli: the flash failed: Input/Output Error (-1000)",
                  "The flash is incomplete"},
                 [](DeviceConfig& c) { c.erase_error = LIBUSB_ERROR_IO; }},
        Scenario{"PageWriteFails", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.", "Status: Pipe error"}, 5,
                 {"vantrel-cli: the flash failed: Pipe error (-1000)", "The flash is incomplete"},
                 [](DeviceConfig& c) {
                     c.fail_write_number = 3;
                     c.fail_write_error = LIBUSB_ERROR_PIPE;
                 }},
        Scenario{"WriteProtectedFlash", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.", "Status: Verify failed."}, 6,
                 {"vantrel-cli: verify failed: the flash differs from the image at offset 0x",
                  "write-protected"},
                 WriteProtected},
        Scenario{"RestartRefused", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.",
                  "Status: Auto Reset is not supported."},
                 8,
                 {"vantrel-cli: the image is written and verified, but the HackRF refused to restart",
                  "Unplug it and plug it in again"},
                 [](DeviceConfig& c) { c.reset_error = LIBUSB_ERROR_PIPE; }},
        Scenario{"LegacyImageOnR9", "0", 0, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.",
                  "Status: Firmware too old for this board.",
                  "havoc/master: This image predates the HackRF One r9 and cannot run on this board "
                  "(HackRF One r9, id 4).",
                  "", "Use the mayhem-stable row instead. Nothing was erased."},
                 4,
                 {"vantrel-cli: havoc/master was not flashed. This image predates the HackRF One r9 "
                  "and cannot run on this board (HackRF One r9, id 4). Use the mayhem-stable row, "
                  "or --force.\nNothing was erased.\n"},
                 OneR9},
        Scenario{"LegacyImageOnPro", "havoc/gpssim", 1, true, true,
                 {"HackRF One Status: Init.", "HackRF One Status: ok.",
                  "Status: Firmware too old for this board.",
                  "havoc/gpssim: This image predates the HackRF Pro and cannot run on this board "
                  "(HackRF Pro, id 5).",
                  "", "Use the mayhem-stable row instead. Nothing was erased."},
                 4, {"(HackRF Pro, id 5). Use the mayhem-stable row, or --force."}, Pro}),
    [](const auto& info) { return std::string(info.param.name); });

class CliFlashRowOptions : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_maker.Serve("/Uploads/Download/havoc.md5", Md5Of(m_image), 200, "text/plain");
        m_maker.Serve("/Uploads/Download/portapack-h1-havoc.bin", Text(m_image));
    }
    CliResult Flash(std::vector<std::string> more) {
        std::vector<std::string> args{"flash", "havoc/master", "--dir", m_dir.Path().string(),
                                      "--maker-server", m_maker.BaseUrl()};
        args.insert(args.end(), more.begin(), more.end());
        return RunCli(args);
    }

    Bytes m_image = RealLookingImage(6000);
    HttpServer m_maker;
};

TEST_F(CliFlashRowOptions, VerifyAndBackupReachTheWriter) {
    DeviceConfig guarded;
    guarded.write_protected = true;
    guarded.flash = RandomBytes(hackrf_sim::kFlashSize, 17);
    hackrf_sim::AddDevice(guarded);
    const std::string backup = m_dir.File("before.bin");
    const CliResult result = Flash({"--verify", "--backup", backup});
    EXPECT_EQ(result.code, 6) << result.err;
    EXPECT_EQ(Lines(result.out).back(),
              "Status: " + cli::ToUtf8(FlashOutcomeText(FLASH_ERROR_VERIFY_MISMATCH)));
    EXPECT_THAT(result.err, HasSubstr("differs from the image at offset 0x"));
    EXPECT_EQ(ReadFile(backup), guarded.flash);
    for (const auto& r : hackrf_sim::Requests()) EXPECT_NE(r.request, hackrf_sim::kReset);
}

// The run's "Backup failed." line alone does not say that nothing was erased.
TEST_F(CliFlashRowOptions, BackupThatCannotBeSavedIsExplained) {
    DeviceConfig used;
    used.flash = RandomBytes(hackrf_sim::kFlashSize, 19);
    hackrf_sim::AddDevice(used);
    const CliResult result = Flash({"--backup", m_dir.File("no/such/dir/before.bin")});
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(Lines(result.out).back(),
              "Status: " + cli::ToUtf8(FlashOutcomeText(FLASH_ERROR_BACKUP_FAILED)));
    EXPECT_THAT(result.err, HasSubstr("the backup could not be made; the flash was not touched"));
    EXPECT_EQ(hackrf_sim::Flash(), used.flash);
}

// The refusal on the board leaves the flash as it was; --force flashes and
// says what it overrode. Under --quiet the refusal is told once, on stderr.
TEST_F(CliFlashRowOptions, ForceOverridesTheBoardsRefusalAndSaysSo) {
    DeviceConfig r9;
    OneR9(r9);
    r9.flash = RandomBytes(hackrf_sim::kFlashSize, 23);
    hackrf_sim::AddDevice(r9);
    const CliResult refused = Flash({"--quiet"});
    EXPECT_EQ(refused.code, 4);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(Lines(refused.err),
              (std::vector<std::string>{
                  "Status: Firmware too old for this board.",
                  "vantrel-cli: havoc/master was not flashed. This image predates the HackRF One r9 and "
                  "cannot run on this board (HackRF One r9, id 4). Use the mayhem-stable row, or --force.",
                  "Nothing was erased."}));
    EXPECT_EQ(hackrf_sim::Flash(), r9.flash);

    const CliResult forced = Flash({"--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(Lines(forced.out).back(), "Status: All Done.");
    EXPECT_THAT(forced.err, HasSubstr("vantrel-cli: --force: havoc/master is flashed although the check "
                                      "refused it. This image predates the HackRF One r9"));
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(m_image));
}

// The second run finds the image in the flash: nothing is erased or
// written, the HackRF restarts; --rewrite writes it all the same.
TEST_F(CliFlashRowOptions, InstalledImageIsNotWrittenAgainUnlessRewritten) {
    hackrf_sim::AddDevice();
    ASSERT_EQ(Flash({}).code, 0);
    const auto erases = [] {
        const auto requests = hackrf_sim::Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.request == hackrf_sim::kSpiflashErase; });
    };
    const auto resets = [] {
        const auto requests = hackrf_sim::Requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.request == hackrf_sim::kReset; });
    };
    ASSERT_EQ(erases(), 1);

    const CliResult again = Flash({});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(Lines(again.out).back(), "Status: Already installed: havoc/master.");
    EXPECT_EQ(erases(), 1);
    EXPECT_EQ(resets(), 2);

    const CliResult rewritten = Flash({"--rewrite"});
    EXPECT_EQ(rewritten.code, 0) << rewritten.err;
    EXPECT_EQ(Lines(rewritten.out).back(), "Status: All Done.");
    EXPECT_EQ(erases(), 2);
    EXPECT_EQ(hackrf_sim::Flash(), ErasedThen(m_image));
}

TEST_F(CliFlashRowOptions, SerialChoosesTheSecondOfTwoDevices) {
    DeviceConfig first;
    first.serial = "0000000000000000111111111111aaaa";
    DeviceConfig second;
    second.serial = "0000000000000000222222222222bbbb";
    hackrf_sim::AddDevice(first);
    hackrf_sim::AddDevice(second);
    const CliResult result = Flash({"--serial", second.serial});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(hackrf_sim::Flash(1), ErasedThen(m_image));
    EXPECT_EQ(hackrf_sim::Flash(0), Bytes(hackrf_sim::kFlashSize, 0xFF));
}

TEST_F(CliFlashRowOptions, SerialProbesTheChosenDeviceNotTheFirst) {
    DeviceConfig busy;
    busy.serial = "0000000000000000111111111111aaaa";
    busy.claim_error = -6;  // LIBUSB_ERROR_BUSY: another program holds it
    DeviceConfig second;
    second.serial = "0000000000000000222222222222bbbb";
    hackrf_sim::AddDevice(busy);
    hackrf_sim::AddDevice(second);
    const CliResult result = Flash({"--serial", "2222bbbb"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(Lines(result.out).front(), "HackRF One Status: Init.");
    EXPECT_EQ(hackrf_sim::Flash(1), ErasedThen(m_image));
    EXPECT_TRUE(hackrf_sim::Requests(0).empty());
}

TEST_F(CliFlashRowOptions, ProbeRefusedForPermissionNamesTheFix) {
    DeviceConfig locked;
    locked.open_error = -3;  // LIBUSB_ERROR_ACCESS
    hackrf_sim::AddDevice(locked);
    const CliResult result = Flash({});
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{"HackRF One Status: Init.",
                                        "HackRF One Status: HackRF not found"}));
    EXPECT_THAT(result.err, HasSubstr("plugdev"));
}

// Ctrl-C while the digest download waits on a server that never answers:
// the transfer ends at once, not at its time-out, and the flash is left alone.
// Under --quiet too, where nothing shows the download.
TEST_F(CliFlashRowOptions, InterruptDuringTheDownloadEndsItAtOnce) {
    hackrf_sim::AddDevice();
    SilentServer silent;
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "no options");
        std::thread interrupter([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(::getpid(), SIGINT);
        });
        std::vector<std::string> args{"flash", "0", "--dir", m_dir.Path().string(),
                                      "--maker-server", silent.BaseUrl()};
        if (quiet) args.push_back("--quiet");
        const auto start = std::chrono::steady_clock::now();
        const CliResult result = RunCli(args);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        interrupter.join();

        EXPECT_EQ(result.code, 7) << result.err;
        // Well short of the digest transfer's 30 s limit.
        EXPECT_LT(elapsed, std::chrono::seconds(10));
        EXPECT_THAT(quiet ? result.err : result.out,
                    HasSubstr("Status: Unable to connect to 127.0.0.1!\n"));
        EXPECT_THAT(result.err, HasSubstr("download was interrupted"));
        EXPECT_THAT(result.err, HasSubstr("not touched"));
    }
    for (const auto& r : hackrf_sim::Requests()) {
        EXPECT_NE(r.request, hackrf_sim::kSpiflashErase);
        EXPECT_NE(r.request, hackrf_sim::kSpiflashWrite);
    }
    EXPECT_EQ(hackrf_sim::Flash(), Bytes(hackrf_sim::kFlashSize, 0xFF));
}

// On a terminal the bar and the lines share the screen: after a write that
// failed part-way, the status line starts on a line of its own.
TEST_F(CliFlashRowOptions, StatusAfterAFailedWriteIsNotGluedToTheBar) {
    DeviceConfig failing;
    failing.fail_write_number = 5;
    failing.fail_write_error = -9;  // LIBUSB_ERROR_PIPE
    hackrf_sim::AddDevice(failing);
    const std::vector<std::string> args{"vantrel-cli", "flash", "0", "--dir",
                                        m_dir.Path().string(), "--maker-server",
                                        m_maker.BaseUrl()};
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream screen;
    cli::CliStreams streams{screen, screen, /*err_is_terminal=*/true};
    Console ignored;
    const int code = CaptureConsole(ignored, [&] {
        return cli::Run(static_cast<int>(argv.size()), argv.data(), streams);
    });
    EXPECT_EQ(code, 5);
    const std::string text = screen.str();
    const auto status = text.rfind("Status: ");  // the outcome line, after the bar
    ASSERT_NE(status, std::string::npos) << text;
    ASSERT_GT(status, 0u);
    EXPECT_THAT(text.substr(0, status), HasSubstr("\rWriting     ["));
    EXPECT_EQ(text[status - 1], '\n') << text;
}

TEST(CliFlashRowArguments, RefusesARowThatIsNotInTheCatalogue) {
    for (const char* command : {"flash", "fetch"}) {
        for (const char* row : {"9", "-1", "havoc", "mayhem", ""}) {
            const CliResult result = RunCli({command, row});
            EXPECT_EQ(result.code, 1) << command << " " << row;
            EXPECT_THAT(result.err, HasSubstr("unknown row")) << command << " " << row;
        }
    }
}

}  // namespace
}  // namespace vantrel::test
