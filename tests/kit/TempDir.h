#pragma once

#include <filesystem>
#include <string>

#include "KitUtf8Path.h"

namespace vantrel::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Enter() makes it the current
// directory until destruction, when the previous one is restored.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // Path of `name` inside the directory, as UTF-8.
    std::string File(const std::string& name) const { return Utf8Name(m_path / Utf8Path(name)); }

    void Enter();

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

}  // namespace vantrel::test
