/*
 * Serves libpulse's pa_mainloop_api from this thread: the constructor fills the API table with
 * static entry points, and each Io, Time or Defer that libpulse creates is owned by a vector here
 * and handed back as its own address, cast to the opaque event type. While a Qt event dispatcher
 * is attached, socket notifiers and single-shot QTimers call each event's fire(); otherwise
 * serveNow() and serveFor() poll the sockets, run due timers and deferred calls themselves.
 * Freeing only marks an event dead, and sweep() deletes dead events and calls their destroy
 * callbacks once m_depth is zero, so no event is deleted while its own callback runs.
 */
#include "framework/pulse_loop.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <pulse/timeval.h>

#include <algorithm>

#include <poll.h>
#include <sys/time.h>
#include <time.h>

namespace fw::sound_paths {
namespace {

// libpulse marks a time on the monotonic clock by this bit in tv_usec;
// without it the time is on the wall clock.
constexpr suseconds_t kMonotonicFlag = suseconds_t(1) << 30;

// Microseconds on CLOCK_MONOTONIC, in pa_usec_t units: tv_sec 5 and tv_nsec 2500000 give 5002500.
pa_usec_t monotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return pa_usec_t(ts.tv_sec) * PA_USEC_PER_SEC + pa_usec_t(ts.tv_nsec / 1000);
}

// Wall-clock microseconds, compared only with due times that lack kMonotonicFlag.
pa_usec_t wallNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return pa_timeval_load(&tv);
}

} // namespace

// One watched descriptor; the notifiers exist only while attached, and a dead one waits here for
// sweep().
struct PulseLoop::Io {
    PulseLoop* loop;
    int fd;
    pa_io_event_flags_t events;
    pa_io_event_cb_t callback;
    void* userdata;
    pa_io_event_destroy_cb_t destroy = nullptr;
    QSocketNotifier* read = nullptr;
    QSocketNotifier* write = nullptr;
    bool dead = false;

    void fire(pa_io_event_flags_t what)
    {
        // A notifier activation is ignored once the event is freed or libpulse no longer asks for
        // that direction.
        if (dead || !(events & what))
            return;
        // Raising m_depth makes an ioFree() called from inside the callback only mark the event;
        // the sweep() afterwards removes it.
        ++loop->m_depth;
        callback(&loop->m_api, reinterpret_cast<pa_io_event*>(this), fd, what, userdata);
        --loop->m_depth;
        loop->sweep();
    }

    // Each notifier is enabled only for a direction in `events` and never once dead; with events =
    // INPUT the write notifier stays off, so a writable socket does not fire again and again.
    void watch()
    {
        if (read)
            read->setEnabled(!dead && (events & PA_IO_EVENT_INPUT));
        if (write)
            write->setEnabled(!dead && (events & PA_IO_EVENT_OUTPUT));
    }
};

// One libpulse timer: `at` is the absolute due time in microseconds on the clock chosen by
// `monotonic`.
struct PulseLoop::Time {
    PulseLoop* loop;
    bool enabled = false;
    bool monotonic = true;
    pa_usec_t at = 0;
    pa_time_event_cb_t callback;
    void* userdata;
    pa_time_event_destroy_cb_t destroy = nullptr;
    QTimer* timer = nullptr;
    bool dead = false;

    void set(const timeval* tv)
    {
        // A null time disables the event but keeps the old `at`.
        enabled = tv != nullptr;
        if (!tv)
            return;
        timeval t = *tv;
        monotonic = (t.tv_usec & kMonotonicFlag) != 0;
        // The flag is cleared before loading, or it would add 2^30 microseconds to the due time.
        t.tv_usec &= ~kMonotonicFlag;
        at = pa_timeval_load(&t);
    }

    pa_usec_t now() const { return monotonic ? monotonicNow() : wallNow(); }

    void fire()
    {
        if (dead || !enabled)
            return;
        // Cleared before the callback, so the callback can re-arm the timer through timeRestart()
        // without being undone here.
        enabled = false;
        if (timer)
            timer->stop();
        timeval tv{};
        pa_timeval_store(&tv, at);
        // The time passed back carries the flag again, so libpulse reads it on the same clock it
        // gave.
        if (monotonic)
            tv.tv_usec |= kMonotonicFlag;
        ++loop->m_depth;
        callback(&loop->m_api, reinterpret_cast<pa_time_event*>(this), &tv, userdata);
        --loop->m_depth;
        loop->sweep();
    }
};

// A call made on every serve round while enabled; a new one starts enabled.
struct PulseLoop::Defer {
    PulseLoop* loop;
    bool enabled = true;
    pa_defer_event_cb_t callback;
    void* userdata;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    bool dead = false;
};

PulseLoop::PulseLoop()
{
    // The static entry points find the loop through this pointer.
    m_api.userdata = this;
    m_api.io_new = &PulseLoop::ioNew;
    m_api.io_enable = &PulseLoop::ioEnable;
    m_api.io_free = &PulseLoop::ioFree;
    m_api.io_set_destroy = &PulseLoop::ioSetDestroy;
    m_api.time_new = &PulseLoop::timeNew;
    m_api.time_restart = &PulseLoop::timeRestart;
    m_api.time_free = &PulseLoop::timeFree;
    m_api.time_set_destroy = &PulseLoop::timeSetDestroy;
    m_api.defer_new = &PulseLoop::deferNew;
    m_api.defer_enable = &PulseLoop::deferEnable;
    m_api.defer_free = &PulseLoop::deferFree;
    m_api.defer_set_destroy = &PulseLoop::deferSetDestroy;
    m_api.quit = &PulseLoop::quit;
    // Attachment is decided once, here: without a dispatcher no notifier or QTimer is ever made.
    m_attached = QAbstractEventDispatcher::instance() != nullptr;
    if (m_attached) {
        m_deferTimer = new QTimer;
        m_deferTimer->setSingleShot(true);
        m_deferTimer->setInterval(0);
        // A zero-interval single shot runs the deferred calls at the next event loop pass, then
        // restarts itself if any are still enabled.
        QObject::connect(m_deferTimer, &QTimer::timeout, [this] {
            runDefers();
            armDefers();
        });
    }
}

PulseLoop::~PulseLoop()
{
    // Detaching first deletes the Qt objects directly, and forcing m_depth to zero lets sweep()
    // destroy every event and call each destroy callback.
    detachFromEventLoop();
    m_depth = 0;
    for (auto& io : m_ios)
        io->dead = true;
    for (auto& t : m_times)
        t->dead = true;
    for (auto& d : m_defers)
        d->dead = true;
    sweep();
}

void PulseLoop::detachFromEventLoop()
{
    if (!m_attached)
        return;
    m_attached = false;
    for (auto& io : m_ios) {
        delete io->read;
        delete io->write;
        io->read = io->write = nullptr;
    }
    for (auto& t : m_times) {
        delete t->timer;
        t->timer = nullptr;
    }
    delete m_deferTimer;
    m_deferTimer = nullptr;
}

// Does nothing while a callback is under way; the outermost caller sweeps once m_depth is back to
// zero.
void PulseLoop::sweep()
{
    if (m_depth > 0)
        return;
    const auto dropNotifier = [this](QObject* o) {
        if (!o)
            return;
        if (m_attached)
            o->deleteLater();  // it may be the one whose signal runs now
        else
            delete o;
    };
    for (auto it = m_ios.begin(); it != m_ios.end();) {
        if (!(*it)->dead) {
            ++it;
            continue;
        }
        // The struct is moved out of the vector but lives to the end of this pass, so the destroy
        // callback still gets a valid pointer.
        std::unique_ptr<Io> io = std::move(*it);
        it = m_ios.erase(it);
        if (io->read)
            io->read->setEnabled(false);
        if (io->write)
            io->write->setEnabled(false);
        dropNotifier(io->read);
        dropNotifier(io->write);
        if (io->destroy)
            io->destroy(&m_api, reinterpret_cast<pa_io_event*>(io.get()), io->userdata);
    }
    for (auto it = m_times.begin(); it != m_times.end();) {
        if (!(*it)->dead) {
            ++it;
            continue;
        }
        std::unique_ptr<Time> t = std::move(*it);
        it = m_times.erase(it);
        if (t->timer)
            t->timer->stop();
        dropNotifier(t->timer);
        if (t->destroy)
            t->destroy(&m_api, reinterpret_cast<pa_time_event*>(t.get()), t->userdata);
    }
    for (auto it = m_defers.begin(); it != m_defers.end();) {
        if (!(*it)->dead) {
            ++it;
            continue;
        }
        std::unique_ptr<Defer> d = std::move(*it);
        it = m_defers.erase(it);
        if (d->destroy)
            d->destroy(&m_api, reinterpret_cast<pa_defer_event*>(d.get()), d->userdata);
    }
}

// Indexes instead of iterating, since a callback may add a deferred event and grow the vector; an
// event added this way runs in the same round. Stops at the first round that runs nothing.
void PulseLoop::runDefers()
{
    // A deferred call may enable another: a few rounds, as many loop
    // iterations would.
    for (int round = 0; round < 8; ++round) {
        bool ran = false;
        ++m_depth;
        for (std::size_t i = 0; i < m_defers.size(); ++i) {
            Defer* d = m_defers[i].get();
            if (d->dead || !d->enabled)
                continue;
            ran = true;
            d->callback(&m_api, reinterpret_cast<pa_defer_event*>(d), d->userdata);
        }
        --m_depth;
        sweep();
        if (!ran)
            return;
    }
}

void PulseLoop::armDefers()
{
    // Only an attached loop has the timer; otherwise serveNow() runs the deferred calls.
    if (!m_deferTimer)
        return;
    const bool any = std::any_of(m_defers.begin(), m_defers.end(), [](const auto& d) { return !d->dead && d->enabled; });
    if (any && !m_deferTimer->isActive())
        m_deferTimer->start();
}

// The QTimer is made lazily on the first arming and stopped for a disabled or dead event.
void PulseLoop::armTimer(Time* t)
{
    if (!m_attached)
        return;
    if (!t->timer) {
        t->timer = new QTimer;
        t->timer->setSingleShot(true);
        t->timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(t->timer, &QTimer::timeout, [t] { t->fire(); });
    }
    if (!t->enabled || t->dead) {
        t->timer->stop();
        return;
    }
    const pa_usec_t now = t->now();
    const pa_usec_t left = t->at > now ? t->at - now : 0;
    // Rounded up so the timer never fires early: 1500 microseconds left gives 2 ms, a time already
    // past gives 0. The 24-hour cap keeps the value inside an int.
    t->timer->start(int(std::min<pa_usec_t>((left + 999) / 1000, 24u * 3600 * 1000)));
}

// Indexes, since a callback may add timers; each timer found due fires once per call.
void PulseLoop::runDueTimers()
{
    for (std::size_t i = 0; i < m_times.size(); ++i) {
        Time* t = m_times[i].get();
        if (!t->dead && t->enabled && t->at <= t->now())
            t->fire();
    }
}

// Returns false when no live event wants a direction, or poll() times out or fails, and true only
// if some callback ran.
bool PulseLoop::pollOnce(int timeoutMs)
{
    std::vector<pollfd> fds;
    std::vector<Io*> which;
    for (auto& io : m_ios) {
        if (io->dead)
            continue;
        short want = 0;
        if (io->events & PA_IO_EVENT_INPUT)
            want |= POLLIN;
        if (io->events & PA_IO_EVENT_OUTPUT)
            want |= POLLOUT;
        if (!want)
            continue;
        fds.push_back(pollfd{io->fd, want, 0});
        which.push_back(io.get());
    }
    if (fds.empty())
        return false;
    if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) <= 0)
        return false;
    bool any = false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        const short r = fds[i].revents;
        if (!r)
            continue;
        int what = 0;
        if (r & POLLIN)
            what |= PA_IO_EVENT_INPUT;
        if (r & POLLOUT)
            what |= PA_IO_EVENT_OUTPUT;
        // poll() reports hang-up and error conditions even though they were not asked for; they
        // are passed on as libpulse's own flags.
        if (r & POLLHUP)
            what |= PA_IO_EVENT_HANGUP;
        if (r & (POLLERR | POLLNVAL))
            what |= PA_IO_EVENT_ERROR;
        // The event may have been freed by an earlier callback of this round.
        if (std::none_of(m_ios.begin(), m_ios.end(), [&](const auto& io) { return io.get() == which[i]; }))
            continue;
        Io* io = which[i];
        if (io->dead)
            continue;
        any = true;
        ++m_depth;
        io->callback(&m_api, reinterpret_cast<pa_io_event*>(io), io->fd, pa_io_event_flags_t(what), io->userdata);
        --m_depth;
    }
    sweep();
    return any;
}

// Up to 64 rounds of deferred calls, due timers and a non-waiting poll, ending at the first poll
// that finds nothing ready. The last runDefers() serves calls enabled by that poll's callbacks;
// armDefers() leaves any still enabled to the event loop.
void PulseLoop::serveNow()
{
    if (m_depth > 0)
        return;  // asked from inside a callback: it is being served
    for (int round = 0; round < 64; ++round) {
        runDefers();
        runDueTimers();
        if (!pollOnce(0))
            break;
    }
    runDefers();
    armDefers();
}

bool PulseLoop::serveFor(int ms, const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(ms);
    serveNow();
    while (!done() && !deadline.hasExpired()) {
        // Waits at most 10 ms per poll, so `done` and the deadline are checked again at least that
        // often.
        pollOnce(int(std::clamp<qint64>(deadline.remainingTime(), 0, 10)));
        serveNow();
    }
    return done();
}

pa_io_event* PulseLoop::ioNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                              void* userdata)
{
    auto* loop = static_cast<PulseLoop*>(api->userdata);
    auto io = std::make_unique<Io>(Io{loop, fd, events, cb, userdata});
    Io* raw = io.get();
    if (loop->m_attached) {
        // Both notifiers are made whatever the mask is; watch() enables only those the mask asks
        // for.
        raw->read = new QSocketNotifier(fd, QSocketNotifier::Read);
        raw->write = new QSocketNotifier(fd, QSocketNotifier::Write);
        QObject::connect(raw->read, &QSocketNotifier::activated, [raw] { raw->fire(PA_IO_EVENT_INPUT); });
        QObject::connect(raw->write, &QSocketNotifier::activated, [raw] { raw->fire(PA_IO_EVENT_OUTPUT); });
        raw->watch();
    }
    loop->m_ios.push_back(std::move(io));
    return reinterpret_cast<pa_io_event*>(raw);
}

void PulseLoop::ioEnable(pa_io_event* e, pa_io_event_flags_t events)
{
    auto* io = reinterpret_cast<Io*>(e);
    // The new mask replaces the old one; ioNew()'s notifiers are reused.
    io->events = events;
    io->watch();
}

void PulseLoop::ioFree(pa_io_event* e)
{
    auto* io = reinterpret_cast<Io*>(e);
    // The notifiers are disabled at once; removal waits for sweep() if a callback is under way.
    io->dead = true;
    io->watch();
    io->loop->sweep();
}

void PulseLoop::ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb)
{
    reinterpret_cast<Io*>(e)->destroy = cb;
}

pa_time_event* PulseLoop::timeNew(pa_mainloop_api* api, const struct timeval* tv, pa_time_event_cb_t cb,
                                  void* userdata)
{
    auto* loop = static_cast<PulseLoop*>(api->userdata);
    auto t = std::make_unique<Time>();
    t->loop = loop;
    t->callback = cb;
    t->userdata = userdata;
    // A null time makes the event disabled until timeRestart() gives it one.
    t->set(tv);
    Time* raw = t.get();
    loop->m_times.push_back(std::move(t));
    loop->armTimer(raw);
    return reinterpret_cast<pa_time_event*>(raw);
}

void PulseLoop::timeRestart(pa_time_event* e, const struct timeval* tv)
{
    auto* t = reinterpret_cast<Time*>(e);
    t->set(tv);
    t->loop->armTimer(t);
}

void PulseLoop::timeFree(pa_time_event* e)
{
    auto* t = reinterpret_cast<Time*>(e);
    t->dead = true;
    // Stopped at once, so no timeout fires between the free and the sweep.
    if (t->timer)
        t->timer->stop();
    t->loop->sweep();
}

void PulseLoop::timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb)
{
    reinterpret_cast<Time*>(e)->destroy = cb;
}

pa_defer_event* PulseLoop::deferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata)
{
    auto* loop = static_cast<PulseLoop*>(api->userdata);
    auto d = std::make_unique<Defer>();
    d->loop = loop;
    d->callback = cb;
    d->userdata = userdata;
    Defer* raw = d.get();
    loop->m_defers.push_back(std::move(d));
    // A new event starts enabled, so this schedules its first run.
    loop->armDefers();
    return reinterpret_cast<pa_defer_event*>(raw);
}

void PulseLoop::deferEnable(pa_defer_event* e, int enable)
{
    auto* d = reinterpret_cast<Defer*>(e);
    d->enabled = enable != 0;
    d->loop->armDefers();
}

void PulseLoop::deferFree(pa_defer_event* e)
{
    auto* d = reinterpret_cast<Defer*>(e);
    d->dead = true;
    d->loop->sweep();
}

void PulseLoop::deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb)
{
    reinterpret_cast<Defer*>(e)->destroy = cb;
}

// There is no loop of its own to end; the call is accepted and ignored.
void PulseLoop::quit(pa_mainloop_api*, int) {}

} // namespace fw::sound_paths
