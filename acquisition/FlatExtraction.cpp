#include "FlatExtraction.h"

#include <fstream>
#include <vector>

#include "ZipReader.h"

namespace vantrel {

namespace {

std::string OutputName(const std::string& entryName)
{
    const auto separator = entryName.find_last_of("/\\");
    return separator == std::string::npos ? entryName : entryName.substr(separator + 1);
}

}  // namespace

std::size_t ExtractFlat(const std::string& archivePath, const std::string& directory)
{
    CZipReader reader;
    reader.Open(archivePath);
    const std::vector<std::string> names = reader.FileEntries();
    std::size_t opened = 0;
    for (const std::string& name : names) {
        const std::string outputName = OutputName(name);
        // Only base names are used, so nothing lands outside the directory;
        // "." and ".." would name the directory itself or its parent.
        if (outputName.empty() || outputName == "." || outputName == "..")
            continue;
        std::ofstream output(directory + "/" + outputName, std::ios::binary | std::ios::trunc);
        if (output.is_open())
            ++opened;
        reader.OpenEntry(name);
        reader.ExtractCurrentTo(output);
    }
    return opened;
}

}  // namespace vantrel
