#pragma once

// What the window layer tells an X11 window manager, and reads back from it,
// beyond what Qt does. Every function does nothing (or answers "no") on a
// platform other than X11 or for a window without a native window yet.

#include <QRect>

class QWidget;

namespace fw::x11 {

// The title-bar buttons and operations the window manager offers for the
// window: close, minimise, maximise and resize only where asked for, move
// always. Qt offers all of them when none is asked for.
void setWindowFunctions(QWidget* window, bool close, bool minimize, bool maximize, bool resize);

// Where the window stands on the screen now with the frame a window manager
// drew round it (the window's ancestor just below the root), in the
// server's pixels; an invalid rectangle off X11 or before it has a native
// window.
QRect frameGeometry(QWidget* window);

} // namespace fw::x11
