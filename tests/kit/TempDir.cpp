#include "TempDir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace vantrel::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_previous.empty())
        std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::Enter()
{
    if (m_previous.empty())
        m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_path);
}

}  // namespace vantrel::test
