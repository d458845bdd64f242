// Stop signals as a headless bench meets them: Ctrl-C, SIGTERM (systemd,
// kill) and SIGHUP (a dropped ssh connection) sent to vantrel-cli, its own
// process on the shared simulator, in each phase of its work. Every one
// stops at the next request boundary, says what state the flash or the
// file is in, leaves no temporary file and closes the device (exit 7).

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CliSupport.h"
#include "LoopbackServers.h"
#include "RunningProgram.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kImagePath = "/Uploads/Download/portapack-h1-havoc.bin";
const std::string kDigestPath = "/Uploads/Download/havoc.md5";

std::string Executable() { return std::string(CLI_BINARY_DIR) + "/vantrel-cli"; }

std::string ReadText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The phase a signal arrives in, and what the command then must say.
enum class Phase { FlashDownload, Fetch, Backup, Erase, Write, Verify, Read, InfoCheck, FlashAllWrite };

struct PhaseCase {
    const char* name;
    Phase phase;
    const char* message;     // in stderr once it stopped
    const char* no_request;  // the request the stop must have spared, or null
};

const char* SignalName(int number) {
    switch (number) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
    }
    return "signal";
}

// What the handler says at once, before the command stops.
const char* SignalNote(int number) {
    switch (number) {
        case SIGINT: return "vantrel-cli: Ctrl-C: stopping at the next safe point.";
        case SIGTERM: return "vantrel-cli: SIGTERM: stopping at the next safe point.";
        case SIGHUP: return "vantrel-cli: SIGHUP: stopping at the next safe point.";
    }
    return "";
}

class CliSignal : public ::testing::TestWithParam<std::tuple<PhaseCase, int>> {
protected:
    void TearDown() override { m_release = true; }

    std::string Log() const { return ReadText(m_dir.File("sim.log")); }
    bool Logged(const char* request) const { return Log().find(request) != std::string::npos; }

    // Files whose names start with a dot: the temporary files of the
    // image, the backup and the read.
    std::vector<std::string> HiddenFiles() const {
        std::vector<std::string> hidden;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name.front() == '.') hidden.push_back(name);
        }
        return hidden;
    }

    // The maker's server: the digest at once, the image's first 64 KiB and
    // then nothing until the test ends.
    void ServeStallingImage() {
        m_maker.Serve(kDigestPath, Md5Of(RealLookingImage(3000)), 200, "text/plain");
        m_maker.Handle(kImagePath, [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                1 << 20, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        const std::string part(65536, 'x');
                        sink.write(part.data(), part.size());
                        return true;
                    }
                    for (int i = 0; i < 6000 && !m_release; ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    return false;
                });
        });
    }

    bool ImageDownloadUnderWay() const {
        for (const std::string& name : HiddenFiles()) {
            if (name.rfind(".portapack-h1-havoc.bin.", 0) == 0 &&
                std::filesystem::file_size(m_dir.Path() / name) > 0) {
                return true;
            }
        }
        return false;
    }

    TempDir m_dir;
    HttpServer m_maker;
    std::atomic<bool> m_release{false};
};

TEST_P(CliSignal, StopsAtARequestBoundaryAndSaysWhatIsLeft) {
    const PhaseCase& c = std::get<0>(GetParam());
    const int number = std::get<1>(GetParam());
    const std::string dir = m_dir.Path().string();
    const std::string image = m_dir.File("image.bin");
    std::string devices;  // the simulator's default HackRF One
    std::vector<std::string> args;
    std::function<bool()> ready;
    switch (c.phase) {
        case Phase::FlashDownload:
        case Phase::Fetch:
            ServeStallingImage();
            args = {c.phase == Phase::Fetch ? "fetch" : "flash", "0", "--dir", dir,
                    "--maker-server", m_maker.BaseUrl()};
            ready = [this] { return ImageDownloadUnderWay(); };
            break;
        case Phase::Backup:
            devices = "read_delay_us=1000";  // the 1 MiB backup takes seconds
            WriteFile(image, RealLookingImage(3000));
            args = {"write", image, "--backup", m_dir.File("backup.bin")};
            ready = [this] { return Logged("(spiflash_read)"); };
            break;
        case Phase::Erase:
        case Phase::Write:
            devices = "realistic_timing=1";
            WriteFile(image, RealLookingImage(hackrf_sim::kFlashSize));
            args = {"write", image};
            ready = [this, &c] {
                return Logged(c.phase == Phase::Erase ? "(spiflash_status)" : "(spiflash_write)");
            };
            break;
        case Phase::Verify:
            devices = "read_delay_us=1000";
            WriteFile(image, RealLookingImage(256 * 1024));
            args = {"write", image, "--verify"};
            ready = [this] {
                const std::string log = Log();
                const auto write = log.find("(spiflash_write)");
                return write != std::string::npos &&
                       log.find("(spiflash_read)", write) != std::string::npos;
            };
            break;
        case Phase::Read:
            devices = "read_delay_us=1000";
            args = {"read", m_dir.File("dump.bin")};
            ready = [this] { return Logged("(spiflash_read)"); };
            break;
        case Phase::InfoCheck:
            // The whole flash at the chip's pace: about 0.3 s of reads.
            devices = "realistic_timing=1";
            args = {"info", "--check"};
            ready = [this] { return Logged("(spiflash_read)"); };
            break;
        case Phase::FlashAllWrite: {
            const Bytes served = RealLookingImage(hackrf_sim::kFlashSize);
            m_maker.Serve(kDigestPath, Md5Of(served), 200, "text/plain");
            m_maker.Serve(kImagePath, Text(served));
            devices = "serial=0000000000000000000000000000aaa1,realistic_timing=1;"
                      "serial=0000000000000000000000000000aaa2,realistic_timing=1";
            args = {"flash", "0", "--all", "--dir", dir, "--maker-server", m_maker.BaseUrl()};
            ready = [this] { return Logged("(spiflash_write)"); };
            break;
        }
    }
    args.insert(args.begin(), Executable());
    RunningProgram program(args, hackrf_sim::SimEnvironment(
                                     SIMLIB_DIR, {{"VANTREL_SIM_DEVICES", devices},
                                                  {"VANTREL_SIM_LOG", m_dir.File("sim.log")},
                                                  {"VANTREL_SIM_HANDLES_OUT", m_dir.File("handles")}}));
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitUntil(ready)) << program.OutputSoFar(true);
    program.Signal(number);
    const auto ending = program.Wait();

    ASSERT_TRUE(ending.exited) << "ended by signal " << ending.signal << "\n" << ending.err;
    EXPECT_EQ(ending.exit_status, 7) << ending.err;
    EXPECT_THAT(ending.err, HasSubstr(SignalNote(number)));
    // --all ends with its summary on stdout.
    EXPECT_THAT(ending.out + ending.err, HasSubstr(c.message));
    EXPECT_EQ(HiddenFiles(), std::vector<std::string>{}) << "a temporary file was left behind";
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "backup.bin"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "dump.bin"));
    if (c.phase == Phase::FlashDownload || c.phase == Phase::Fetch) {
        EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "portapack-h1-havoc.bin"));
    }
    if (c.no_request != nullptr) {
        EXPECT_FALSE(Logged(c.no_request)) << Log();
    }
    if (c.phase == Phase::InfoCheck) {
        // Stopped well before the last of the 4,113 reads, with room for a slow machine.
        const std::string log = Log();
        std::size_t reads = 0;
        for (auto at = log.find("(spiflash_read)"); at != std::string::npos;
             at = log.find("(spiflash_read)", at + 1)) {
            ++reads;
        }
        EXPECT_LT(reads, 3000u) << "the check read on after the signal";
    }

    // Every process that started libusb closed what it opened.
    const auto lines = Lines(ReadText(m_dir.File("handles")));
    if (c.phase != Phase::Fetch) {
        EXPECT_FALSE(lines.empty()) << "no process reported its handles";
    }
    for (const std::string& line : lines) {
        EXPECT_THAT(line, HasSubstr("open_handles=0 claimed_interfaces=0 live_contexts=0"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, CliSignal,
    ::testing::Combine(
        ::testing::Values(
            PhaseCase{"FlashDownload", Phase::FlashDownload,
                      "the download was interrupted; the HackRF's flash was not touched",
                      "(spiflash_erase)"},
            PhaseCase{"Fetch", Phase::Fetch, "interrupted; portapack-h1-havoc.bin is as it was",
                      nullptr},
            PhaseCase{"Backup", Phase::Backup, "interrupted; the flash was not touched",
                      "(spiflash_erase)"},
            PhaseCase{"Erase", Phase::Erase, "flash is incomplete", "(reset)"},
            PhaseCase{"Write", Phase::Write, "flash is incomplete", "(reset)"},
            PhaseCase{"Verify", Phase::Verify, "the image is written but not verified", "(reset)"},
            PhaseCase{"Read", Phase::Read, "interrupted; nothing was saved", nullptr},
            PhaseCase{"InfoCheck", Phase::InfoCheck, "Installed image: not read (interrupted)", nullptr},
            PhaseCase{"FlashAllWrite", Phase::FlashAllWrite, "interrupted (exit 7)", "(reset)"}),
        ::testing::Values(SIGINT, SIGTERM, SIGHUP)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + SignalName(std::get<1>(info.param));
    });

}  // namespace
}  // namespace vantrel::test

namespace vantrel::test {
namespace {

struct LostOutputCase {
    const char* name;
    RunningProgram::Output output;
    int signal;  // sent after the output went; 0: the closing is the signal
};

class CliLostOutput : public ::testing::TestWithParam<LostOutputCase> {
protected:
    TempDir m_dir;
};

// The ssh connection drops mid-write: the terminal is gone, so every later
// message fails. That must not end the process a second time (SIGPIPE, or a
// failed write taken for a failed flash): it still stops at a boundary,
// closes the device and exits 7.
TEST_P(CliLostOutput, StillStopsCleanly) {
    const LostOutputCase& c = GetParam();
    WriteFile(m_dir.File("image.bin"), RealLookingImage(hackrf_sim::kFlashSize));
    const std::string log = m_dir.File("sim.log");
    RunningProgram program({Executable(), "write", m_dir.File("image.bin")},
                           hackrf_sim::SimEnvironment(
                               SIMLIB_DIR, {{"VANTREL_SIM_DEVICES", "realistic_timing=1"},
                                            {"VANTREL_SIM_LOG", log},
                                            {"VANTREL_SIM_HANDLES_OUT", m_dir.File("handles")},
                                            {"TERM", "xterm"}}),
                           c.output);
    if (program.NoTerminal()) GTEST_SKIP() << "no pseudo-terminal can be made here";
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitUntil(
        [&] { return ReadText(log).find("(spiflash_write)") != std::string::npos; }));
    program.CloseOutput();
    if (c.signal != 0) program.Signal(c.signal);
    const auto ending = program.Wait();
    ASSERT_TRUE(ending.exited) << "ended by signal " << ending.signal;
    EXPECT_EQ(ending.exit_status, 7);
    EXPECT_EQ(ReadText(log).find("(reset)"), std::string::npos);
    const auto lines = Lines(ReadText(m_dir.File("handles")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("open_handles=0 claimed_interfaces=0 live_contexts=0"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliLostOutput,
    ::testing::Values(LostOutputCase{"TerminalHangsUp", RunningProgram::Output::Terminal, 0},
                      LostOutputCase{"PipesCloseThenSigterm", RunningProgram::Output::Pipes, SIGTERM},
                      LostOutputCase{"PipesCloseThenCtrlC", RunningProgram::Output::Pipes, SIGINT}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
