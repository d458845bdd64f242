// `flash ROW --all` with a stand-in for the vantrel-cli it starts per
// HackRF: a shell script that records how it was started and ends as the
// test says. What reaches each child, and how each child's ending shows in
// the summary and the exit code.

#include <gmock/gmock.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "CliSupport.h"
#include "LoopbackServers.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;

const std::string kSerialA = "0000000000000000000000000000aaa1";
const std::string kSerialB = "0000000000000000000000000000bbb2";
const std::string kImagePath = "/Uploads/Download/portapack-h1-havoc.bin";

class CliFlashAll : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        m_image = RealLookingImage(4000);
        m_maker.Serve("/Uploads/Download/havoc.md5", Md5Of(m_image), 200, "text/plain");
        m_maker.Serve(kImagePath, Text(m_image));
        for (const std::string& serial : {kSerialA, kSerialB}) {
            hackrf_sim::DeviceConfig config;
            config.serial = serial;
            hackrf_sim::AddDevice(config);
        }
    }

    // The stand-in: each start appends its arguments to "starts", then the
    // child for kSerialA runs `a` and the one for kSerialB runs `b`.
    std::string StandIn(const std::string& a, const std::string& b) {
        const std::string path = m_dir.File("stand-in");
        std::ofstream(path) << "#!/bin/sh\necho \"$*\" >> '" << m_dir.File("starts") << "'\n"
                            << "case \"$*\" in\n*" << kSerialA << "*) " << a << " ;;\n*) " << b
                            << " ;;\nesac\n";
        ::chmod(path.c_str(), 0755);
        return path;
    }

    CliResult FlashAll(const std::string& stand_in, std::vector<std::string> flags = {}) {
        std::vector<std::string> args{"flash", "0", "--all", "--dir", m_dir.Path().string(),
                                      "--maker-server", m_maker.BaseUrl()};
        args.insert(args.end(), flags.begin(), flags.end());
        return RunCli(args, false, stand_in.c_str());
    }

    // The children run side by side: in the order of their serials.
    std::vector<std::string> Starts() const {
        std::vector<std::string> starts = Lines(Text(ReadFile(m_dir.File("starts"))));
        std::sort(starts.begin(), starts.end());
        return starts;
    }

    Bytes m_image;
    HttpServer m_maker;
};

// Every child writes the fetched file onto the HackRF named by its whole
// serial (an end of it could name another one as well) with the run's flags.
struct FlagCase {
    const char* name;
    std::vector<std::string> flags;
    std::string passed;  // what follows the serial in each child's arguments
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class CliFlashAllFlags : public CliFlashAll, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(CliFlashAllFlags, ReachEveryChildWithItsWholeSerial) {
    const FlagCase& c = GetParam();
    const CliResult result = FlashAll(StandIn("exit 0", "exit 0"), c.flags);
    EXPECT_EQ(result.code, 0) << result.err;
    const std::string image = m_dir.File("portapack-h1-havoc.bin");
    EXPECT_EQ(Starts(), (std::vector<std::string>{"write " + image + " --serial " + kSerialA + c.passed,
                                                  "write " + image + " --serial " + kSerialB + c.passed}));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, CliFlashAllFlags,
    ::testing::Values(FlagCase{"None", {}, ""}, FlagCase{"NoVerify", {"--no-verify"}, " --no-verify"},
                      FlagCase{"Force", {"--force"}, " --force"}, FlagCase{"Rewrite", {"--rewrite"}, " --rewrite"},
                      FlagCase{"Quiet", {"--quiet"}, " --quiet"},
                      FlagCase{"All", {"--quiet", "--no-verify", "--rewrite", "--force"},
                               " --force --rewrite --no-verify --quiet"}),
    [](const auto& info) { return std::string(info.param.name); });

// How each child ends decides its summary line and, worst first, the run's code.
struct EndingCase {
    const char* name;
    const char* a;  // what the child for kSerialA does
    const char* b;
    int code;
    const char* line_a;  // its summary line after the serial
    const char* shown;   // in stderr, or null
};

void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class CliFlashAllEnding : public CliFlashAll, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(CliFlashAllEnding, ShowsInTheSummaryAndTheCode) {
    const EndingCase& c = GetParam();
    const CliResult result = FlashAll(StandIn(c.a, c.b));
    EXPECT_EQ(result.code, c.code) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr(kSerialA + "  " + c.line_a + "\n"));
    if (c.shown != nullptr) {
        EXPECT_THAT(result.err, HasSubstr(c.shown));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CliFlashAllEnding,
    ::testing::Values(
        EndingCase{"BothSucceed", "exit 0", "exit 0", 0, "ok", nullptr},
        // A child killed outright said nothing; it still failed.
        EndingCase{"KilledBySignal", "kill -KILL $$", "exit 0", 5,
                   "failed (exit 5): vantrel-cli ended by signal 9", nullptr},
        // Its last words lack a newline: they are shown, and they are the cause.
        EndingCase{"LastLineWithoutNewline", "printf 'vantrel-cli: the flash failed' >&2; exit 5", "exit 0", 5,
                   "failed (exit 5): the flash failed", "0000aaa1: vantrel-cli: the flash failed\n"},
        // 7 ranks above 5, and a code the table does not know below both.
        EndingCase{"InterruptedIsWorse", "exit 5", "exit 7", 7, "failed (exit 5): device or file I/O failed",
                   nullptr},
        EndingCase{"UnknownCodeIsLeast", "exit 5", "exit 42", 5, "failed (exit 5): device or file I/O failed",
                   nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Before any child starts, the image must be current: a failed fetch, or a
// stop while it runs, starts none.
TEST_F(CliFlashAll, FailedFetchStartsNoChild) {
    m_maker.Serve(kImagePath, "gone", 404, "text/plain");
    const CliResult result = FlashAll(StandIn("exit 0", "exit 0"));
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_THAT(result.err, HasSubstr("No HackRF was touched."));
    EXPECT_TRUE(Starts().empty());
}

TEST_F(CliFlashAll, StopDuringTheFetchStartsNoChild) {
    m_maker.Handle(kImagePath, [this](const httplib::Request&, httplib::Response& response) {
        ::raise(SIGINT);  // as a Ctrl-C while the image downloads
        response.set_content(Text(m_image), "application/octet-stream");
    });
    const CliResult result = FlashAll(StandIn("exit 0", "exit 0"));
    EXPECT_EQ(result.code, 7) << result.err;
    EXPECT_THAT(result.err, HasSubstr("interrupted before any HackRF was touched"));
    EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace vantrel::test
