/*
 * Tells an X11 window manager which operations a Qt widget's window offers, and reads back where
 * the window manager's frame sits. Both functions take the Display from Qt's X11 native interface
 * and the window id only once the widget has a native window, and do nothing otherwise.
 * setWindowFunctions keeps the current _MOTIF_WM_HINTS decorations and rewrites only the
 * functions. frameGeometry climbs to the root's direct child and measures it.
 */
#include "framework/x11_hints.h"

#include <QGuiApplication>
#include <QWidget>

// Xlib last: its macros (None, Bool, Status) clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fw::x11 {
namespace {

// The Motif window-manager hints, as window managers read them.
constexpr unsigned long kHintsFunctions = 1UL << 0;
constexpr unsigned long kHintsDecorations = 1UL << 1;
constexpr unsigned long kFuncResize = 1UL << 1;
constexpr unsigned long kFuncMove = 1UL << 2;
constexpr unsigned long kFuncMinimize = 1UL << 3;
constexpr unsigned long kFuncMaximize = 1UL << 4;
constexpr unsigned long kFuncClose = 1UL << 5;
constexpr unsigned long kDecorBorder = 1UL << 1;
constexpr unsigned long kDecorTitle = 1UL << 3;

Display* display()
{
    // Null without a QGuiApplication or off X11.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The window's native X window, or 0 when it has none yet.
::Window nativeWindow(QWidget* window)
{
    // Tested before winId(), which would otherwise create the native window.
    if (!window || !window->testAttribute(Qt::WA_WState_Created))
        return 0;
    return static_cast<::Window>(window->winId());
}

} // namespace

void setWindowFunctions(QWidget* window, bool close, bool minimize, bool maximize, bool resize)
{
    Display* d = display();
    const ::Window w = d ? nativeWindow(window) : 0;
    if (!w)
        return;
    const Atom hintsAtom = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    // Keep the decorations Qt asked for; only the functions change.
    long hints[5] = {0, 0, static_cast<long>(kDecorBorder | kDecorTitle), 0, 0};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, hintsAtom, 0, 5, False, hintsAtom, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Format-32 data arrives from Xlib as longs; decorations are kept only when the old flags
        // say they were set.
        if (format == 32 && count >= 3 && (reinterpret_cast<long*>(data)[0] & long(kHintsDecorations)))
            hints[2] = reinterpret_cast<long*>(data)[2];
        XFree(data);
    }
    // Move is always offered: close plus resize gives 4|32|2 = 38.
    unsigned long functions = kFuncMove;
    if (close)
        functions |= kFuncClose;
    if (minimize)
        functions |= kFuncMinimize;
    if (maximize)
        functions |= kFuncMaximize;
    if (resize)
        functions |= kFuncResize;
    // Flags 1|2 = 3 make the window manager read both functions and decorations.
    hints[0] = static_cast<long>(kHintsFunctions | kHintsDecorations);
    hints[1] = static_cast<long>(functions);
    XChangeProperty(d, w, hintsAtom, hintsAtom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
    XFlush(d);
}

QRect frameGeometry(QWidget* window)
{
    Display* d = display();
    ::Window top = d ? nativeWindow(window) : 0;
    if (!top)
        return {};
    // Stops when the parent is the root, so a framed window yields its frame.
    for (;;) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, top, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (!parent || parent == root)
            break;
        top = parent;
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, top, &a))
        return {};
    const int border = a.border_width;
    // Width and height exclude the border: 800x600 with border 1 gives 802x602.
    return QRect(a.x, a.y, a.width + 2 * border, a.height + 2 * border);
}

} // namespace fw::x11
