#pragma once

// PulseAudio's main loop interface, served by the Qt event loop of the thread
// that makes it: the connection's socket is watched by socket notifiers and
// its timers are Qt timers, as the X connection is, so what the server sends
// is read as it comes, also while the program idles. serveNow() does the same
// work at once without waiting, for a caller that asks about a sound outside
// the event loop (a test polling in a loop of its own, or the program between
// two events). Without an event dispatcher (before a QCoreApplication, or
// after it has gone) only serveNow() and serveFor() serve.

#include <pulse/mainloop-api.h>

#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace fw::sound_paths {

class PulseLoop {
public:
    PulseLoop();
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    pa_mainloop_api* api() { return &m_api; }
    // Serves whatever is ready now: sockets, timers due, deferred calls.
    void serveNow();
    // Serves for up to `ms`, waiting in poll(), until `done` is true; for the
    // farewell at the end of the process only.
    bool serveFor(int ms, const std::function<bool()>& done);
    // Leaves the event loop: from here on only serveNow()/serveFor() serve
    // (called as the application object goes).
    void detachFromEventLoop();

    struct Io;
    struct Time;
    struct Defer;

private:
    bool pollOnce(int timeoutMs);
    void runDefers();
    void runDueTimers();
    void sweep();
    void armDefers();
    void armTimer(Time* t);

    static pa_io_event* ioNew(pa_mainloop_api*, int fd, pa_io_event_flags_t, pa_io_event_cb_t, void*);
    static void ioEnable(pa_io_event*, pa_io_event_flags_t);
    static void ioFree(pa_io_event*);
    static void ioSetDestroy(pa_io_event*, pa_io_event_destroy_cb_t);
    static pa_time_event* timeNew(pa_mainloop_api*, const struct timeval*, pa_time_event_cb_t, void*);
    static void timeRestart(pa_time_event*, const struct timeval*);
    static void timeFree(pa_time_event*);
    static void timeSetDestroy(pa_time_event*, pa_time_event_destroy_cb_t);
    static pa_defer_event* deferNew(pa_mainloop_api*, pa_defer_event_cb_t, void*);
    static void deferEnable(pa_defer_event*, int);
    static void deferFree(pa_defer_event*);
    static void deferSetDestroy(pa_defer_event*, pa_defer_event_destroy_cb_t);
    static void quit(pa_mainloop_api*, int);

    friend struct Io;
    friend struct Time;
    friend struct Defer;

    pa_mainloop_api m_api{};
    std::vector<std::unique_ptr<Io>> m_ios;
    std::vector<std::unique_ptr<Time>> m_times;
    std::vector<std::unique_ptr<Defer>> m_defers;
    QTimer* m_deferTimer = nullptr;
    bool m_attached = false;
    int m_depth = 0;  // callbacks under way: freed events are swept after
};

} // namespace fw::sound_paths
