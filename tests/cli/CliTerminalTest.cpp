// vantrel-cli on a real (pseudo-)terminal: the progress bar takes the
// terminal's width, and a terminal that takes no escape sequences (TERM=dumb,
// NO_COLOR) gets none.

#include <gtest/gtest.h>

#include "CliSupport.h"
#include "RunningProgram.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;

struct TerminalCase {
    const char* name;
    hackrf_sim::Environment variables;
    int columns;
    bool escapes;
};

class CliTerminal : public ::testing::TestWithParam<TerminalCase> {
protected:
    TempDir m_dir;
};

TEST_P(CliTerminal, BarFitsTheWidthAndEscapesOnlyWhereTheTerminalTakesThem) {
    const TerminalCase& c = GetParam();
    WriteFile(m_dir.File("image.bin"), RealLookingImage(200000));
    hackrf_sim::Environment variables = c.variables;
    variables.emplace_back("VANTREL_SIM_DEVICES", "");
    RunningProgram program({std::string(CLI_BINARY_DIR) + "/vantrel-cli", "write",
                            m_dir.File("image.bin"), "--verify"},
                           hackrf_sim::SimEnvironment(SIMLIB_DIR, variables),
                           RunningProgram::Output::Terminal, c.columns);
    if (program.NoTerminal()) GTEST_SKIP() << "no pseudo-terminal can be made here";
    ASSERT_TRUE(program.Started());
    const auto ending = program.Wait();
    ASSERT_TRUE(ending.exited);
    EXPECT_EQ(ending.exit_status, 0) << ending.out;
    const std::string& screen = ending.out;
    EXPECT_THAT(screen, HasSubstr("\rWriting"));
    EXPECT_EQ(screen.find('\x1b') != std::string::npos, c.escapes) << screen;
    // Every bar (a piece between two line starts that shows a percentage)
    // must fit, or the terminal wraps it and each redraw adds a line.
    std::size_t start = 0;
    int bars = 0;
    while (start < screen.size()) {
        auto end = screen.find_first_of("\r\n", start);
        if (end == std::string::npos) end = screen.size();
        std::string piece = screen.substr(start, end - start);
        if (const auto escape = piece.find("\x1b[K"); escape != std::string::npos) piece.erase(escape, 3);
        if (piece.find('%') != std::string::npos) {
            ++bars;
            EXPECT_LT(piece.size(), static_cast<std::size_t>(c.columns)) << piece;
        }
        start = end + 1;
    }
    EXPECT_GT(bars, 0) << screen;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, CliTerminal,
    ::testing::Values(
        TerminalCase{"Xterm", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, 80, true},
        TerminalCase{"NarrowXterm", {{"TERM", "xterm"}, {"NO_COLOR", ""}}, 50, true},
        TerminalCase{"Dumb", {{"TERM", "dumb"}, {"NO_COLOR", ""}}, 80, false},
        TerminalCase{"NoColor", {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, 72, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
