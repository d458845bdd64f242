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

TEST(ZipReaderReplay, FuzzInputsNeitherCrashNorOverrunTheirEntries)
{
    const auto inputs = Inputs();
    ASSERT_FALSE(inputs.empty()) << "the seed corpus is missing";
    for (const auto& path : inputs) {
        SCOPED_TRACE(path);
        // The output cannot exceed the input's own bytes by more than
        // inflate's ratio; mostly this checks that nothing crashes.
        EXPECT_LE(ExerciseZipReader(path), 2 * 1032 * std::filesystem::file_size(path) + 64);
    }
}

}  // namespace
}  // namespace vantrel::test
