#include "ToolkitFont.h"

#include <dlfcn.h>

namespace vantrel::test {

namespace {

// GTK's own functions, looked up in the process: the toolkit is there under
// wx, its headers need not be.
template <class Function>
Function Find(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}

struct Gtk {
    void* (*settings)() = Find<void* (*)()>("gtk_settings_get_default");
    void (*set)(void*, const char*, ...) = Find<void (*)(void*, const char*, ...)>("g_object_set");
    void (*get)(void*, const char*, ...) = Find<void (*)(void*, const char*, ...)>("g_object_get");
    void (*unref)(void*) = Find<void (*)(void*)>("g_object_unref");
    void (*free)(void*) = Find<void (*)(void*)>("g_free");
    void* (*newStyleSheet)() = Find<void* (*)()>("gtk_css_provider_new");
    int (*loadStyleSheet)(void*, const char*, long, void**) =
        Find<int (*)(void*, const char*, long, void**)>("gtk_css_provider_load_from_data");
    void* (*screen)() = Find<void* (*)()>("gdk_screen_get_default");
    void (*addStyleSheet)(void*, void*, unsigned) =
        Find<void (*)(void*, void*, unsigned)>("gtk_style_context_add_provider_for_screen");
    void (*removeStyleSheet)(void*, void*) =
        Find<void (*)(void*, void*)>("gtk_style_context_remove_provider_for_screen");

    bool Complete() const {
        return settings && set && get && unref && free && newStyleSheet && loadStyleSheet &&
               screen && addStyleSheet && removeStyleSheet;
    }
};

constexpr unsigned kUserPriority = 800;  // GTK_STYLE_PROVIDER_PRIORITY_USER

}  // namespace

ScopedToolkitFont::ScopedToolkitFont(const std::string& font, bool bold) {
    const Gtk gtk;
    if (!gtk.Complete() || !gtk.settings()) return;
    char* previous = nullptr;
    gtk.get(gtk.settings(), "gtk-font-name", &previous, nullptr);
    m_previous = previous ? previous : "";
    gtk.free(previous);
    if (bold) {
        m_styleSheet = gtk.newStyleSheet();
        gtk.loadStyleSheet(m_styleSheet, "* { font-weight: bold; }", -1, nullptr);
        gtk.addStyleSheet(gtk.screen(), m_styleSheet, kUserPriority);
    }
    // Last, because wx forgets the font it measures with when this changes.
    gtk.set(gtk.settings(), "gtk-font-name", font.c_str(), nullptr);
    m_applied = true;
}

ScopedToolkitFont::~ScopedToolkitFont() {
    if (!m_applied) return;
    const Gtk gtk;
    if (m_styleSheet) {
        gtk.removeStyleSheet(gtk.screen(), m_styleSheet);
        gtk.unref(m_styleSheet);
    }
    gtk.set(gtk.settings(), "gtk-font-name", m_previous.empty() ? nullptr : m_previous.c_str(),
            nullptr);
}

}  // namespace vantrel::test
