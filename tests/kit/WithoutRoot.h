#pragma once

// Root reads and writes any file whatever its mode bits, and CI runs as root.
// Tests of what a user may not do run the operation in a child process that
// becomes "nobody" first (KitPlatformPosix.cpp). Windows has no such switch
// for a test: there both give nullopt, and the tests skip.

#include <functional>
#include <optional>
#include <string>

namespace vantrel::test {

// The child's answer to `operation`; nullopt when it could not drop root.
std::optional<bool> RunWithoutRoot(const std::function<bool()>& operation);

// The same, for an operation whose answer is a text: it travels back
// through a pipe. nullopt when the child could not drop root or died.
std::optional<std::string> RunWithoutRootFor(const std::function<std::string()>& operation);

}  // namespace vantrel::test
