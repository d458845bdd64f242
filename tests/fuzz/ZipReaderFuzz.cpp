// libFuzzer target: any bytes, taken as a release archive, must neither
// crash the reader nor make it write anywhere but the stream it is given.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ExerciseZipReader.h"

// A hostile archive may record a huge entry size; the reader must survive a
// failed allocation, so let the allocator say no instead of aborting.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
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
