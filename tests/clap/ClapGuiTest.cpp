// The editor embedded in a window of the host's, under the test command's X server: the host's main thread pumps
// the plug-in's timer and JUCE's descriptors, and the test reads the X window tree itself.
#include "ClapTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

using namespace ostrel::test;
using namespace ostrel::clap;

namespace
{
// The same path opens the library and is handed to the entry's init, so both speak of one file.
const std::string pluginPath = OSTREL_CLAP_FILE;

// Hosts keep X errors from ending the process (a toolkit's handler does); JUCE leaves that to them in a
// plug-in. Without a window manager some of its property reads fail harmlessly.
int ignoreXError (::Display*, XErrorEvent*) { return 0; }

// Owns the test's own X connection. The test declares it before the library and the instance, so
// it closes after both are gone. The underscore keeps the name apart from Xlib's Display.
struct Display_
{
    // A null name makes Xlib read DISPLAY. The error handler is set for the whole process, so it
    // covers JUCE's connection as well as this one.
    Display_() : display (XOpenDisplay (nullptr)) { XSetErrorHandler (ignoreXError); }
    ~Display_()
    {
        // The test's null check returns early when no display opened, and this destructor still
        // runs then.
        if (display != nullptr)
            XCloseDisplay (display);
    }
    ::Display* display;
};

// Returns the direct children of a window as the server knows them now, or an empty list when the
// query fails.
std::vector<Window> childrenOf (::Display* display, Window parent)
{
    // XSync settles only the requests of this connection. The editor's requests travel on JUCE's
    // own, which is why callers poll through pumpUntil instead of asking once.
    XSync (display, False);
    Window root = 0, parentOut = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree (display, parent, &root, &parentOut, &children, &count) != 0)
    {
        // Xlib allocates the array, so the ids are copied out before it is freed.
        result.assign (children, children + count);
        XFree (children);
    }
    return result;
}

XWindowAttributes attributesOf (::Display* display, Window window)
{
    // Zeroed first, so a failed query gives width 0 and map_state 0, which is IsUnmapped, rather
    // than stray values.
    XWindowAttributes a {};
    XGetWindowAttributes (display, window, &a);
    return a;
}
} // namespace

TEST (ClapGui, EmbedsTheEditorInTheHostsWindow)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server (the test command runs one)";
    Display_ x;
    ASSERT_NE (x.display, nullptr);
    // At 1400 by 1000 the parent has room for the largest size the editor takes here, 1300 by 900.
    // It must be mapped too, since a child counts as IsViewable only when all its ancestors are
    // mapped.
    const Window parent = XCreateSimpleWindow (x.display, DefaultRootWindow (x.display), 0, 0, 1400, 1000, 0, 0, 0);
    XMapWindow (x.display, parent);
    // The window id is about to be used from another connection, so the server must have created
    // the window by then.
    XSync (x.display, False);

    ClapLibrary library (pluginPath);
    ASSERT_TRUE (library.isOpen());
    ASSERT_TRUE (library.entry()->init (pluginPath.c_str()));
    {
        // The inner scope ends the instance before the entry's deinit below.
        ClapInstance instance (library);
        ASSERT_TRUE (instance.init());
        const auto* plugin = instance.plugin();
        const auto* gui = instance.extension<clap_plugin_gui> (CLAP_EXT_GUI);
        ASSERT_NE (gui, nullptr);

        EXPECT_TRUE (gui->is_api_supported (plugin, "x11", false));
        EXPECT_FALSE (gui->is_api_supported (plugin, "x11", true));
        EXPECT_FALSE (gui->is_api_supported (plugin, "wayland", false));
        const char* api = nullptr;
        bool floating = true;
        ASSERT_TRUE (gui->get_preferred_api (plugin, &api, &floating));
        EXPECT_STREQ (api, "x11");
        EXPECT_FALSE (floating);
        EXPECT_FALSE (gui->create (plugin, "x11", true));
        std::uint32_t w = 0, h = 0;
        EXPECT_FALSE (gui->get_size (plugin, &w, &h)); // nothing created yet

        ASSERT_TRUE (gui->create (plugin, "x11", false));
        EXPECT_FALSE (gui->set_scale (plugin, 2.0));
        // The scale of 2.0 was refused, so the size stays 1160 by 860 and is not doubled.
        ASSERT_TRUE (gui->get_size (plugin, &w, &h));
        EXPECT_EQ (w, 1160u);
        EXPECT_EQ (h, 860u);
        EXPECT_TRUE (gui->can_resize (plugin));
        clap_gui_resize_hints hints {};
        ASSERT_TRUE (gui->get_resize_hints (plugin, &hints));
        EXPECT_TRUE (hints.can_resize_horizontally);
        EXPECT_TRUE (hints.can_resize_vertically);
        EXPECT_FALSE (hints.preserve_aspect_ratio);

        struct Adjust
        {
            std::uint32_t w, h, expectedW, expectedH;
        };
        // Width and height are clamped apart, to 980..1920 and 720..1440, with no ratio kept: 0 by
        // 1440 raises the width to 980 and leaves the height alone.
        for (const auto& a : { Adjust { 100, 100, 980, 720 }, Adjust { 5000, 5000, 1920, 1440 },
                               Adjust { 1200, 900, 1200, 900 }, Adjust { 0, 1440, 980, 1440 } })
        {
            std::uint32_t aw = a.w, ah = a.h;
            ASSERT_TRUE (gui->adjust_size (plugin, &aw, &ah));
            EXPECT_EQ (aw, a.expectedW) << a.w << "x" << a.h;
            EXPECT_EQ (ah, a.expectedH) << a.w << "x" << a.h;
        }

        clap_window window {};
        window.api = "x11";
        // The handle is a union, and api tells the plug-in which member to read.
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (plugin, &window));
        ASSERT_TRUE (gui->show (plugin));
        // The size is checked first, so children[0] is read only when there is one.
        const auto isShown = [&]
        {
            const auto children = childrenOf (x.display, parent);
            return children.size() == 1 && attributesOf (x.display, children[0]).map_state == IsViewable;
        };
        EXPECT_TRUE (instance.pumpUntil (isShown));
        EXPECT_GE (instance.registeredFds(), 2); // JUCE's message queue and its X connection

        auto children = childrenOf (x.display, parent);
        ASSERT_EQ (children.size(), 1u);
        const Window editor = children[0];
        auto a = attributesOf (x.display, editor);
        EXPECT_EQ (a.width, 1160);
        EXPECT_EQ (a.height, 860);
        EXPECT_EQ (a.map_state, IsViewable);

        // Where adjust_size would raise 100 by 100 to the minimum, set_size refuses it and the
        // editor keeps its size.
        EXPECT_FALSE (gui->set_size (plugin, 100, 100));
        ASSERT_TRUE (gui->set_size (plugin, 1300, 900));
        // The result of the wait is not used: after a timeout the checks below report the size
        // actually found.
        instance.pumpUntil ([&] { return attributesOf (x.display, editor).width == 1300; });
        a = attributesOf (x.display, editor);
        EXPECT_EQ (a.width, 1300);
        EXPECT_EQ (a.height, 900);
        ASSERT_TRUE (gui->get_size (plugin, &w, &h));
        EXPECT_EQ (w, 1300u);
        EXPECT_EQ (h, 900u);
        EXPECT_TRUE (instance.resizeRequests.empty()); // the host's own size is not echoed back

        ASSERT_TRUE (gui->hide (plugin));
        // Hiding unmaps the window but keeps it, so the same id can still be queried.
        instance.pumpUntil ([&] { return attributesOf (x.display, editor).map_state == IsUnmapped; });
        EXPECT_EQ (attributesOf (x.display, editor).map_state, IsUnmapped);

        gui->destroy (plugin);
        instance.pumpUntil ([&] { return childrenOf (x.display, parent).empty(); });
        EXPECT_TRUE (childrenOf (x.display, parent).empty());

        // A second editor after the first.
        ASSERT_TRUE (gui->create (plugin, "x11", false));
        // The clap_window is reused, as the parent outlives the first editor.
        ASSERT_TRUE (gui->set_parent (plugin, &window));
        // Without a call to show only the embedding is awaited, not a viewable window.
        instance.pumpUntil ([&] { return childrenOf (x.display, parent).size() == 1; });
        EXPECT_EQ (childrenOf (x.display, parent).size(), 1u);
        // Destroying the plug-in takes its editor with it.
    }
    library.entry()->deinit();
    // No instance is left to pump, so the second editor's window must have gone with the plug-in
    // itself.
    EXPECT_TRUE (childrenOf (x.display, parent).empty());
    XDestroyWindow (x.display, parent);
}
