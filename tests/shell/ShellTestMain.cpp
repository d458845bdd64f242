// Starts wxWidgets once per test process, when there is a display, and turns
// wx assertions (including unmet wxTEST_DIALOG expectations) into failures.

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/app.h>
#include <wx/init.h>

#include "ShellTestSupport.h"
#include "TempDir.h"

namespace {

bool g_toolkitStarted = false;

class ShellTestApp : public wxApp {
public:
    bool OnInit() override { return true; }  // no command line of its own
};

void AssertToFailure(const wxString& file, int line, const wxString& func, const wxString& cond,
                     const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion in " << func.utf8_str().data() << ": " << cond.utf8_str().data() << " "
        << msg.utf8_str().data();
}

bool HasDisplay() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

}  // namespace

namespace vantrel::test {
bool ToolkitStarted() { return g_toolkitStarted; }
}  // namespace vantrel::test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The user's own settings file never reaches a test, nor the programs
    // that the tests start: they look in an empty folder unless a test
    // points XDG_CONFIG_HOME elsewhere.
    vantrel::test::TempDir config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    if (!GTEST_FLAG_GET(list_tests) && HasDisplay()) {
        wxApp::SetInstance(new ShellTestApp);
        g_toolkitStarted = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        if (g_toolkitStarted) wxSetAssertHandler(AssertToFailure);
    }
    const int result = RUN_ALL_TESTS();
    if (g_toolkitStarted) wxEntryCleanup();
    return result;
}
