// Replays the fuzzer's seed corpus and every input it has ever crashed on.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExerciseZipReader.h"

namespace vantrel::test {
namespace {

std::vector<std::string> Inputs()
{
    std::vector<std::string> paths;
    for (const char* dir : {VANTREL_FUZZ_DIR "/corpus", VANTREL_FUZZ_DIR "/regressions"}) {
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() != ".md")
                paths.push_back(entry.path().string());
    }
    return paths;
}

// A crash here is the failure; a seed that extracts nothing means the
// replay has stopped reaching the reader's extraction path.
TEST(ZipReaderReplay, FuzzInputsAreReadWithoutCrashing)
{
    const auto inputs = Inputs();
    ASSERT_FALSE(inputs.empty()) << "the seed corpus is missing";
    std::size_t written = 0;
    for (const auto& path : inputs) {
        SCOPED_TRACE(path);
        written += ExerciseZipReader(path);
    }
    EXPECT_GT(written, 0u);
}

}  // namespace
}  // namespace vantrel::test
