#include "CliSupport.h"

#include <zip.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "Cli.h"
#include "KitPlatform.h"
#include "TempDir.h"

namespace vantrel::test {

namespace {

// The user's own settings file never reaches a test: every command, the
// child processes' too, looks in an empty folder unless a test points
// XDG_CONFIG_HOME elsewhere.
const bool g_settingsIsolated = [] {
    static TempDir folder;
    SetVariable("XDG_CONFIG_HOME", folder.Path().string());
    return true;
}();

}  // namespace

CliResult RunCli(const std::vector<std::string>& args, bool terminal, const char* executable) {
    std::vector<const char*> argv{"vantrel-cli"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    cli::CliStreams streams{out, err, terminal};
    streams.executable = executable;
    CliResult result;
    result.code = CaptureConsole(result.console, [&] {
        return cli::Run(static_cast<int>(argv.size()), argv.data(), streams);
    });
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

Bytes ZipOf(const Bytes& image, const std::string& name) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("vantrel-cli-zip-" + std::to_string(::getpid()) + ".zip");
    zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    zip_fileinfo info{};
    zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 1);
    zipWriteInFileInZip(zip, image.data(), static_cast<unsigned>(image.size()));
    zipCloseFileInZip(zip);
    zipClose(zip, nullptr);
    Bytes bytes = ReadFile(path.string());
    std::filesystem::remove(path);
    return bytes;
}

std::string Md5Of(const Bytes& bytes) { return DigestHex(KitDigest::Md5, std::string(bytes.begin(), bytes.end())); }

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace vantrel::test
