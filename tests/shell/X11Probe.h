#pragma once

// A connection of the test's own to its X display, to look at top-level
// windows and talk to them the way a window manager does.

#include <chrono>
#include <set>
#include <string>
#include <vector>

struct _XDisplay;

namespace vantrel::test {

class X11Probe {
public:
    X11Probe();  // the display DISPLAY names
    ~X11Probe();
    X11Probe(const X11Probe&) = delete;
    X11Probe& operator=(const X11Probe&) = delete;

    bool Connected() const { return m_display != nullptr; }

    // A viewable window of process `pid` titled `title`; 0 when there is none.
    unsigned long FindWindow(long pid, const std::string& title);
    // The same, asking again until `patience` has passed.
    unsigned long WaitForWindow(long pid, const std::string& title,
                                std::chrono::milliseconds patience);

    // WM_CLASS: instance and class.
    std::vector<std::string> WmClass(unsigned long window);
    // The sizes of the images in _NET_WM_ICON, in the order given.
    std::vector<int> IconSizes(unsigned long window);

    // What the close box of a window manager sends.
    void SendDeleteRequest(unsigned long window);
    // A window manager's "are you alive?"; the answer comes back to the root
    // window carrying the same stamp.
    void SendPing(unsigned long window, long stamp);
    bool PingAnswered(long stamp);

    // Lays a window of the probe's own over `window`, as another program's
    // window would; Uncover takes it away again, which leaves the covered
    // part to be painted anew.
    void Cover(unsigned long window);
    void Uncover();

private:
    unsigned long Atom(const char* name);
    void ReadAnswers();

    _XDisplay* m_display = nullptr;
    std::set<long> m_answered;
    unsigned long m_cover = 0;
};

}  // namespace vantrel::test
