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

// The fenced block between the README's usage markers.
std::string ReadmeUsageBlock() {
    std::ifstream file(README_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = text.str();
    const std::string begin = "<!-- vantrel-cli --help: begin -->";
    const std::string end = "<!-- vantrel-cli --help: end -->";
    const auto from = readme.find(begin);
    const auto to = readme.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) return {};
    std::string block = readme.substr(from + begin.size(), to - from - begin.size());
    // Inside: a line "```text", the help, a line "```".
    const auto open = block.find("```text\n");
    const auto close = block.rfind("```");
    if (open == std::string::npos || close == std::string::npos || close <= open) return {};
    return block.substr(open + 8, close - open - 8);
}

TEST(CliHelp, EqualsTheReadmeUsageBlock) {
    const CliResult help = RunCli({"--help"});
    EXPECT_EQ(help.code, 0);
    const std::string block = ReadmeUsageBlock();
    ASSERT_FALSE(block.empty()) << "no usage block between the markers in " << README_PATH;
    EXPECT_EQ(block, help.out) << "README.md's usage block is out of date; paste vantrel-cli --help";
}

TEST(CliHelp, DocumentsEveryExitCode) {
    const std::string help = RunCli({"--help"}).out;
    for (const char* line : {"0  success", "1  usage error", "2  no HackRF", "3  firmware download",
                             "4  image file", "5  device or file", "6  read-back", "7  interrupted"}) {
        EXPECT_THAT(help, HasSubstr(line));
    }
}

TEST(CliHelp, VersionNamesToolLibhackrfAndLibcurl) {
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_THAT(version.out, HasSubstr(std::string("vantrel-cli ") + VANTREL_VERSION));
    EXPECT_THAT(version.out, HasSubstr(std::string("libhackrf ") + hackrf_library_release()));
    EXPECT_THAT(version.out, HasSubstr(curl_version()));
}

}  // namespace
}  // namespace vantrel::test
