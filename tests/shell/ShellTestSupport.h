#pragma once

namespace vantrel::test {

// True when wxWidgets started on a display; the dialog cases skip otherwise.
bool ToolkitStarted();

}  // namespace vantrel::test
