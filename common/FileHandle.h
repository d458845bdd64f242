#pragma once

#include <cstdio>
#include <memory>

namespace vantrel {

// A stdio stream closed when it goes out of scope (reset() closes it earlier).
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vantrel
