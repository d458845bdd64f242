#pragma once

// What the command-line tests share: running the commands in-process with
// their streams and the process's console captured, archives and digests
// of images, and the simulator's request log.

#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "ConsoleCapture.h"
#include "DeviceTest.h"

namespace vantrel::test {

struct CliResult {
    int code = -1;
    std::string out;  // the command line's own output stream
    std::string err;  // its error stream
    Console console;  // what went to the process's stdout and stderr (the writer's lines)
};

// Runs `vantrel-cli args...` in this process. `flash --all` starts
// `executable` once per HackRF (none: it refuses to run).
CliResult RunCli(const std::vector<std::string>& args, bool terminal = false,
                 const char* executable = nullptr);

// Lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// A zip archive holding `image` under the given name.
Bytes ZipOf(const Bytes& image, const std::string& name);

// The MD5 digest text of some bytes.
std::string Md5Of(const Bytes& bytes);

std::string Text(const Bytes& bytes);
Bytes BytesOf(const std::string& text);

}  // namespace vantrel::test
