#pragma once

#include <cstddef>
#include <string>

namespace vantrel {

// Extracts every file entry of the zip archive at `archivePath` into
// `directory` under the part of its name after the last '/' or '\': folders
// are not created, and a later entry of the same name replaces an earlier
// one. Each output file is created (or truncated) before its entry is looked
// up, so an entry that cannot be read leaves an empty file. An archive that
// does not read as zip extracts nothing. Returns the number of output files
// opened.
std::size_t ExtractFlat(const std::string& archivePath, const std::string& directory);

}  // namespace vantrel
