// --help is the README's usage block, --version names the three versions.

#include <gtest/gtest.h>
#include <curl/curl.h>
#include <libhackrf/hackrf.h>
#include <vantrel/ServerSettings.generated.h>

#include <fstream>
#include <sstream>

#include "CliSupport.h"

namespace vantrel::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The fenced block between the README's usage markers.
std::string ReadmeUsageBlock() {
    // A README that can't be opened leaves the text empty, so neither marker is found and the
    // function returns an empty string, as it does for every other missing piece. Callers have to
    // treat empty as "no block".
    std::ifstream file(README_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::string begin = "<!-- vantrel-cli --help: begin -->";
    const std::string end = "<!-- vantrel-cli --help: end -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    // The order check matters because the length in the next substr is unsigned: an end marker
    // standing before the begin marker would make to - from wrap around to a huge count.
    if (from == std::string::npos || to == std::string::npos || to < from) return {};
    std::string block = readme.substr(from + begin.size(), to - from - begin.size());
    // Inside: a line "```text", the help, a line "```".
    const auto open = block.find("```text\n");
    // Searching backwards takes the last fence before the end marker. If the opening fence is the
    // only one, rfind finds that same position, close equals open, and the check below returns
    // empty.
    const auto close = block.rfind("```");
    if (open == std::string::npos || close == std::string::npos || close <= open) return {};
    // The 8 is the length of "```text\n": three backticks, four letters and the newline. The
    // closing fence itself is left out, but the newline before it stays, so the block ends in a
    // newline just as printed help does.
    return block.substr(open + 8, close - open - 8);
}

// The comparison is byte for byte, so a change of spacing or wrapping in the help also needs the
// README block pasted again.
TEST(CliHelp, EqualsTheReadmeUsageBlock) {
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    const std::string block = ReadmeUsageBlock();
    // Stopping here keeps two failures apart: lost markers or fences are reported as such, not as
    // an outdated block in the comparison below.
    ASSERT_FALSE(block.empty()) << "no usage block between the markers in " << README_PATH;
    EXPECT_EQ(block, help.out) << "README.md's usage block is out of date; paste vantrel-cli --help";
}

TEST(CliHelp, DocumentsEveryExitCode) {
    const std::string help = RunCli({"--help"}).out;
    // Each entry holds the code, two spaces and the first words of its meaning, so the column
    // spacing of the exit code table is checked along with the wording. A new exit code needs an
    // entry here to be covered.
    for (const char* line : {"0  success", "1  usage error", "2  no HackRF", "3  firmware download",
                             "4  image file", "5  device or file", "6  read-back", "7  interrupted"}) {
        EXPECT_THAT(help, HasSubstr(line));
    }
}

TEST(CliHelp, VersionNamesToolLibhackrfAndLibcurl) {
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.code, 0);
    // The library parts of the expected text are asked of libhackrf and libcurl at run time, so a
    // library upgrade needs no edit here. The whole string from curl_version() has to appear, not
    // just its number.
    EXPECT_THAT(version.out, HasSubstr(std::string("vantrel-cli ") + VANTREL_VERSION));
    EXPECT_THAT(version.out, HasSubstr(std::string("libhackrf ") + hackrf_library_release()));
    EXPECT_THAT(version.out, HasSubstr(curl_version()));
}

// One command with both sides of its contract: an option that moves from one command to another
// has to change lists in both cases.
struct CommandHelpCase {
    const char* command;
    std::vector<std::string> takes;     // options its help must list
    std::vector<std::string> refuses;   // options it must not list
};

// The fixture has no state; it exists to carry the parameter, and each case becomes a test of its
// own.
class CliCommandHelp : public ::testing::TestWithParam<CommandHelpCase> {};

// `vantrel-cli flash --help` lists what flash takes, not only ROW.
TEST_P(CliCommandHelp, ListsTheOptionsThatApplyToTheCommand) {
    const CommandHelpCase& c = GetParam();
    const CliResult help = RunCli({c.command, "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, HasSubstr(std::string("Usage: vantrel-cli ") + c.command));
    for (const std::string& option : c.takes) {
        // The two leading spaces and the trailing one tie the match to an entry in the option
        // list: "--all" is looked for as "  --all ", which neither a longer option name nor a
        // mention after a single space satisfies.
        EXPECT_THAT(help.out, HasSubstr("  " + option + " ")) << c.command;
    }
    for (const std::string& option : c.refuses) {
        // Without the leading spaces this is wider than the check above: a refused option followed
        // by a space fails the test wherever it stands, even inside the description of another
        // option.
        EXPECT_THAT(help.out, Not(HasSubstr(option + " "))) << c.command;
    }
    // Whichever side of the command it stands on.
    EXPECT_EQ(RunCli({"--help", c.command}).out, help.out);
}

// The lambda turns the command into the test's name, giving for example
// Commands/CliCommandHelp.ListsTheOptionsThatApplyToTheCommand/flash. GoogleTest accepts only
// letters, digits and underscores there, so a command with a hyphen would need its name converted.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliCommandHelp,
    ::testing::Values(
        CommandHelpCase{"flash",
                        {"ROW", "--dir DIR", "--serial SERIAL", "--all", "--verify", "--backup FILE",
                         "--maker-server URL", "--release-server URL", "--force", "-q,--quiet"},
                        {"--image", "--dfu-image"}},
        CommandHelpCase{"fetch",
                        {"ROW", "--dir DIR", "--maker-server URL", "--release-server URL"},
                        {"--serial", "--verify", "--backup", "--force", "--all"}},
        CommandHelpCase{"write", {"FILE", "--serial SERIAL", "--verify", "--backup FILE", "--force"},
                        {"--maker-server", "--all"}},
        CommandHelpCase{"read", {"FILE", "--serial SERIAL", "-q,--quiet"},
                        {"--verify", "--backup", "--force", "--maker-server"}},
        CommandHelpCase{"info", {"--serial SERIAL"}, {"--verify", "--maker-server", "--force"}},
        CommandHelpCase{"list", {"--dir DIR", "--maker-server URL"}, {"--serial", "--verify"}}),
    [](const auto& info) { return std::string(info.param.command); });

// The name becomes the suffix of the generated test, so it must be unique and free of spaces and
// punctuation.
struct UsageErrorCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // part of the first line
};

class CliUsageError : public ::testing::TestWithParam<UsageErrorCase> {};

// Scripts and people grep for the program's name: CLI11's own messages get
// it too, and an unknown command is named rather than taken for none.
TEST_P(CliUsageError, EveryLineStartsWithTheProgramsName) {
    const CliResult result = RunCli(GetParam().args);
    // A usage error has an exit code of its own and leaves standard output empty, so a script that
    // pipes the output never takes an error message for data.
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out, "");
    const auto lines = Lines(result.err);
    // Has to be an ASSERT, since front() on an empty vector is undefined behaviour.
    ASSERT_FALSE(lines.empty());
    EXPECT_THAT(lines.front(), HasSubstr(GetParam().says));
    // rfind with position 0 can only match at the very start of the line, so a result of 0 means
    // "starts with"; the program's name further along gives npos and fails.
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("vantrel-cli: ", 0), 0u) << line;
}

// In the "flsh" case the parser has to consume "/tmp" as the value of --dir before it can name the
// next word as the unknown command; naming "/tmp" instead would fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageError,
    ::testing::Values(
        UsageErrorCase{"UnknownCommand", {"bogus"}, "unknown command \"bogus\""},
        UsageErrorCase{"UnknownCommandAfterAnOption", {"--dir", "/tmp", "flsh", "0"},
                       "unknown command \"flsh\""},
        UsageErrorCase{"NoCommand", {}, "a command is needed"},
        UsageErrorCase{"UnknownOption", {"write", "image.bin", "--fast"}, "--fast"},
        UsageErrorCase{"MissingArgument", {"read"}, "FILE is required"},
        UsageErrorCase{"MissingValue", {"list", "--dir"}, "--dir"},
        UsageErrorCase{"MissingValueWithoutACommand", {"--serial"}, "--serial"},
        UsageErrorCase{"MisplacedOption", {"info", "--verify"}, "--verify applies to flash and write only"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::test
