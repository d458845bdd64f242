#include "X11Probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

namespace vantrel::test {

namespace {

// One property of 32-bit items, as Xlib hands them over (in longs).
std::vector<unsigned long> Cardinals(Display* display, Window window, ::Atom property) {
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, property, 0, 0x7FFFFFFF, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

std::string Title(Display* display, Window window) {
    const ::Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const ::Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    ::Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return title;
}

}  // namespace

X11Probe::X11Probe() : m_display(XOpenDisplay(nullptr)) {
    // Answers to pings go to the root window; a window manager listens
    // there with more, this only needs to hear them.
    if (m_display != nullptr)
        XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
}

X11Probe::~X11Probe() {
    if (m_display == nullptr) return;
    Uncover();
    XCloseDisplay(m_display);
}

unsigned long X11Probe::Atom(const char* name) { return XInternAtom(m_display, name, False); }

unsigned long X11Probe::FindWindow(long pid, const std::string& title) {
    if (m_display == nullptr) return 0;
    const ::Atom pidAtom = Atom("_NET_WM_PID");
    std::vector<Window> pending{DefaultRootWindow(m_display)};
    while (!pending.empty()) {
        const Window window = pending.back();
        pending.pop_back();
        const auto owner = Cardinals(m_display, window, pidAtom);
        XWindowAttributes attributes;
        if (!owner.empty() && static_cast<long>(owner[0]) == pid &&
            XGetWindowAttributes(m_display, window, &attributes) &&
            attributes.map_state == IsViewable && Title(m_display, window) == title) {
            return window;
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, window, &root, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children != nullptr) XFree(children);
        }
    }
    return 0;
}

unsigned long X11Probe::WaitForWindow(long pid, const std::string& title,
                                      std::chrono::milliseconds patience) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (const unsigned long window = FindWindow(pid, title)) return window;
        if (std::chrono::steady_clock::now() > until) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<std::string> X11Probe::WmClass(unsigned long window) {
    XClassHint hint{};
    std::vector<std::string> names;
    if (XGetClassHint(m_display, window, &hint)) {
        names.emplace_back(hint.res_name ? hint.res_name : "");
        names.emplace_back(hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return names;
}

std::vector<int> X11Probe::IconSizes(unsigned long window) {
    // Width, height, then width * height pixels, for each image in turn.
    const auto items = Cardinals(m_display, window, Atom("_NET_WM_ICON"));
    std::vector<int> sizes;
    for (std::size_t at = 0; at + 2 <= items.size(); at += 2 + items[at] * items[at + 1]) {
        if (items[at] != items[at + 1]) sizes.push_back(-1);  // not square: no size of ours
        else sizes.push_back(static_cast<int>(items[at]));
    }
    return sizes;
}

void X11Probe::SendDeleteRequest(unsigned long window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(Atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

void X11Probe::SendPing(unsigned long window, long stamp) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(Atom("_NET_WM_PING"));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(m_display, window, False, NoEventMask, &event);
    XFlush(m_display);
}

void X11Probe::Cover(unsigned long window) {
    Uncover();
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(m_display, window, &attributes)) return;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &x, &y, &child);
    XSetWindowAttributes cover{};
    cover.override_redirect = True;  // placed as asked, with or without a window manager
    cover.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
    m_cover = XCreateWindow(m_display, DefaultRootWindow(m_display), x, y,
                            static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &cover);
    XMapRaised(m_display, m_cover);
    XSync(m_display, False);
}

void X11Probe::Uncover() {
    if (m_cover == 0) return;
    XDestroyWindow(m_display, m_cover);
    XSync(m_display, False);
    m_cover = 0;
}

bool X11Probe::PingAnswered(long stamp) {
    ReadAnswers();
    return m_answered.count(stamp) != 0;
}

void X11Probe::ReadAnswers() {
    const ::Atom protocols = Atom("WM_PROTOCOLS");
    const auto ping = static_cast<long>(Atom("_NET_WM_PING"));
    while (XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == protocols &&
            event.xclient.data.l[0] == ping) {
            m_answered.insert(event.xclient.data.l[1]);
        }
    }
}

}  // namespace vantrel::test
