// libFuzzer target: any bytes, taken as a release archive, must neither
// crash the reader nor make it write anywhere but the stream it is given.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExerciseZipReader.h"

// The reader streams every entry through one fixed block, whatever size the
// entry records, so no input may make it ask for much memory: an allocation
// past 64 MiB is a crash here, so that a zip bomb cannot hide behind a
// generous allocator.
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=64";
}

namespace {

std::string InputPath()
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vantrel-fuzz-" +
           std::to_string(::getpid()) + ".zip";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // minizip reads through stdio, so the input goes through a file.
    static const std::string path = InputPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    vantrel::test::ExerciseZipReader(path);
    std::remove(path.c_str());
    return 0;
}
