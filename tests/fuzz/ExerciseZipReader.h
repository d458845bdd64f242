#pragma once

// What the fuzzer does with each input, shared with the regression replay:
// open, list, and extract every file entry (twice) into memory.

#include <sstream>
#include <string>
#include <vector>

#include "ZipReader.h"

namespace vantrel::test {

inline std::size_t ExerciseZipReader(const std::string& archivePath)
{
    CZipReader reader;
    reader.Open(archivePath);
    const std::vector<std::string> names = reader.FileEntries();
    std::size_t written = 0;
    for (const auto& name : names) {
        reader.OpenEntry(name);
        std::ostringstream out;
        reader.ExtractCurrentTo(out).ExtractCurrentTo(out);
        written += out.str().size();
    }
    for (const auto& name : reader.DirectoryEntries()) {
        reader.OpenEntry(name);
        std::ostringstream out;
        reader.ExtractCurrentTo(out);
        written += out.str().size();
    }
    reader.Close();
    return written;
}

}  // namespace vantrel::test
