#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel {

// A file written under a temporary name beside its destination and renamed
// into place only when complete, so that a failure never leaves a partial
// file under the name asked for. Removed again unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& destination);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Whether the temporary file could be made: the destination's folder
    // exists and may be written.
    bool Created() const { return created_; }

    // Writes everything, gives the file the mode a new file gets (mkstemp
    // makes it private) and renames it over the destination.
    bool Commit(const std::uint8_t* data, std::size_t length);

private:
    std::string destination_;
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace vantrel
