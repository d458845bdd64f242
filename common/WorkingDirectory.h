#pragma once

#include <optional>
#include <string>

namespace vantrel {

// The process's current directory, read afresh on every call; nullopt when it
// cannot be read (removed, or not accessible).
std::optional<std::string> WorkingDirectory();

// WorkingDirectory() followed by a stored name with its leading slash.
std::optional<std::string> WorkingPath(const char* stored_name);

}  // namespace vantrel
