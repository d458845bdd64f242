/*
 * Makes, enters and removes a test's scratch folder; an empty m_previous means that Enter() has
 * not run.
 */
#include "TempDir.h"

#include <system_error>

#include "KitPlatform.h"

namespace vantrel::test {

TempDir::TempDir() : m_path(MakeFreshFolder("vantrel-")) {}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_previous.empty())
        std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::Enter()
{
    // A second call must not overwrite the folder to return to.
    if (m_previous.empty())
        m_previous = std::filesystem::current_path();
    std::filesystem::current_path(m_path);
}

}  // namespace vantrel::test
