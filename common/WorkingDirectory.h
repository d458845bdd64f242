#pragma once

#include <optional>
#include <string>

namespace vantrel {

// The process's current directory, read afresh on every call; nullopt when it
// cannot be read (removed, or not accessible).
std::optional<std::string> WorkingDirectory();

// WorkingDirectory() followed by a stored name with its leading slash.
std::optional<std::string> WorkingPath(const char* stored_name);

// The folder part of a path ('/'-separated, on Windows '\' too): "." when it has none, "/" for a
// name at the root.
std::string ParentFolder(const std::string& path);

// The part of a path after its last separator.
std::string BaseName(const std::string& path);

}  // namespace vantrel
