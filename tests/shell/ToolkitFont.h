#pragma once

// The toolkit's font, changed for a test as a desktop's settings change it.

#include <string>

namespace vantrel::test {

// Sets GTK's font setting (and, for bold, a style sheet: GTK takes only the
// family and size from that setting) for as long as it lives; new windows
// use it, and wx measures with it. The previous setting comes back when it
// is destroyed.
class ScopedToolkitFont {
public:
    ScopedToolkitFont(const std::string& font, bool bold);
    ~ScopedToolkitFont();
    ScopedToolkitFont(const ScopedToolkitFont&) = delete;
    ScopedToolkitFont& operator=(const ScopedToolkitFont&) = delete;

    // False when this toolkit offers no such setting (not GTK).
    bool Applied() const { return m_applied; }

private:
    bool m_applied = false;
    std::string m_previous;
    void* m_styleSheet = nullptr;
};

}  // namespace vantrel::test
