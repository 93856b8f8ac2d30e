// Start-up of the whole program: from process start (the fork) to its
// windows on screen, and its peak memory. Two starts: with a preferences
// file (the main window alone) and the first start (none: the Preferences
// window comes up too, and the time runs until both are on screen).
//
// Two ways of seeing "on screen", each from outside the window layer:
// - the real program (build/bin/quorvel) on a private Xvfb with the xcb
//   platform and a private PulseAudio: this benchmark is an X client that
//   watches the root window's children and takes the moment the X server
//   tells it that the last window needed was mapped (MapNotify), and every
//   window needed still viewable then;
// - the offscreen platform: this program run again as the child
//   (`startup_bench --startup-child FD WINDOWS`) starts the application as
//   main() does and writes one byte to FD when the platform has exposed
//   every window needed (its expose events, not a flag read at some turn of
//   the event loop).
// The parent watches without sleeping (an idle CPU wakes late here), then
// ends the program with SIGTERM, as a desktop session does, and reads its
// peak resident size from wait4(); the X case also gives the peak when the
// windows were mapped. Medians of the repetitions are the counters.

#include "bench/real_program_bench.h"
#include "tests/support/main_window_screen.h"
#include "tests/support/private_pulse.h"
#include "tests/support/real_desktop.h"

#include "app/startup.h"
#include "framework/application.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QWindow>

// Xlib names an event of its own "Expose".
constexpr QEvent::Type kExposeEvent = QEvent::Expose;
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace quorvel::test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kChildFlag[] = "--startup-child";
constexpr int kTimeoutMs = 20000;
const QString kPreferencesTitle = QStringLiteral("Preferences");

// The windows a start must show.
QStringList windowsNeeded(bool firstStart)
{
    QStringList titles{QString::fromLatin1(kMainWindowTitle)};
    if (firstStart)
        titles << kPreferencesTitle;
    return titles;
}

// The offscreen child: the application's own start-up, and one byte on FD
// once every window named in `needed` ('|' between names) is exposed.
class ExposeWatch : public QObject {
public:
    ExposeWatch(int fd, QStringList needed) : m_fd(fd), m_needed(std::move(needed)) {}

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (m_fd < 0 || e->type() != kExposeEvent)
            return false;
        auto* window = qobject_cast<QWindow*>(o);
        if (!window || !window->isExposed() || !m_needed.contains(window->title()))
            return false;
        m_exposed.insert(window->title());
        if (m_exposed.size() == m_needed.size()) {
            const char byte = 'S';
            if (::write(m_fd, &byte, 1) != 1)
                std::_Exit(3);
            ::close(m_fd);
            m_fd = -1;
        }
        return false;
    }

private:
    int m_fd;
    QStringList m_needed;
    QSet<QString> m_exposed;
};

int runChild(int fd, const char* needed)
{
    int argc = 1;
    char name[] = "quorvel";
    char* argv[] = {name, nullptr};
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setQuitOnLastWindowClosed(false);
    fw::quitOnTerminationSignals();
    ExposeWatch watch(fd, QString::fromUtf8(needed).split(QLatin1Char('|')));
    qapp.installEventFilter(&watch);
    return app::runMain();
}

std::string selfPath()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// A process of this benchmark's own, started with fork and exec.
struct Child {
    pid_t pid = -1;
    Clock::time_point started;
    QString stderrFile;

    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, int keepFd, std::string* why)
    {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const QByteArray errPath = QFile::encodeName(stderrFile);
        started = Clock::now();
        pid = ::fork();
        if (pid < 0) {
            *why = "fork failed";
            return false;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
            const int err = ::open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int out = ::open("/dev/null", O_WRONLY);
            if (err >= 0)
                ::dup2(err, STDERR_FILENO);
            if (out >= 0)
                ::dup2(out, STDOUT_FILENO);
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != keepFd)
                    ::close(fd);
            ::execve(program.c_str(), argv.data(), envp.data());
            std::_Exit(127);
        }
        return true;
    }

    // Whether it has ended; its status and usage when so.
    bool ended(int* status, rusage* usage)
    {
        return ::wait4(pid, status, WNOHANG, usage) == pid;
    }

    // Asks it to end (SIGTERM) and waits; SIGKILL after 10 s. True when it
    // ended with status 0 when asked.
    bool stop(rusage* usage, std::string* why)
    {
        ::kill(pid, SIGTERM);
        int status = 0;
        const auto asked = Clock::now();
        while (!ended(&status, usage)) {
            if (Clock::now() - asked > std::chrono::seconds(10)) {
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                ::wait4(pid, &status, 0, usage);
                pid = -1;
                *why = "the program did not end within 10 s of SIGTERM";
                return false;
            }
            ::usleep(2000);
        }
        pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            *why = "the program did not end with status 0 on SIGTERM: " + describe(status);
            return false;
        }
        return true;
    }

    ~Child()
    {
        if (pid > 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    static std::string describe(int status)
    {
        if (WIFEXITED(status))
            return "exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status))
            return std::string("signal ") + ::strsignal(WTERMSIG(status));
        return "status " + std::to_string(status);
    }

    // The last line the program wrote to standard error, for a failure.
    std::string lastErrorLine() const
    {
        QFile f(stderrFile);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        return lines.isEmpty() || lines.last().isEmpty() ? std::string() : " (it said: " + lines.last().toStdString() + ")";
    }
};

double peakMb(const rusage& usage)
{
    return double(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// The process's peak resident size so far (VmHWM), in MB; 0 when unknown.
double peakSoFarMb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

std::vector<std::string> environmentOf(const QProcessEnvironment& env)
{
    std::vector<std::string> out;
    for (const QString& name : env.keys())
        out.push_back((name + QLatin1Char('=') + env.value(name)).toStdString());
    return out;
}

struct Start {
    std::string error;
    double ms = 0;
    double peakMb = 0;       // over the whole run, ended by SIGTERM
    double peakAtMapMb = 0;  // when the windows were mapped (X only)
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs `start` once per iteration, reports the times and the medians.
template <class StartOnce>
void measure(benchmark::State& state, bool firstStart, StartOnce&& start)
{
    std::vector<double> ms, peak, atMap;
    for (auto _ : state) {
        QTemporaryDir config;
        if (!config.isValid()) {
            state.SkipWithError("no temporary folder for the configuration");
            return;
        }
        if (!firstStart && !writeDefaultPrefs(config.path())) {
            state.SkipWithError("the preferences file could not be written");
            return;
        }
        const Start s = start(config.path());
        if (!s.error.empty()) {
            state.SkipWithError(s.error.c_str());
            return;
        }
        state.SetIterationTime(s.ms / 1000.0);
        ms.push_back(s.ms);
        peak.push_back(s.peakMb);
        atMap.push_back(s.peakAtMapMb);
    }
    state.counters["median_ms"] = median(ms);
    state.counters["worst_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["peak_MB"] = median(peak);
    if (median(atMap) > 0)
        state.counters["peak_at_map_MB"] = median(atMap);
    state.SetLabel(firstStart ? "first start: main window and Preferences" : "with settings: main window");
}

// ---- the real program on Xvfb ----

struct Desktop {
    PrivateXServer x;
    PrivatePulseAudio pulse;
    std::string program;
    QString why;

    bool start()
    {
        if (!x.start(&why)) {
            why = QStringLiteral("no private X server: ") + why;
            return false;
        }
        if (!pulse.start(&why)) {
            why = QStringLiteral("no private sound server: ") + why;
            return false;
        }
        program = (qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel")).toStdString();
        if (::access(program.c_str(), X_OK) != 0) {
            why = QStringLiteral("no program at ") + QString::fromStdString(program);
            return false;
        }
        Display* d = x.display();
        XSelectInput(d, rootWindow(d), SubstructureNotifyMask);
        XSync(d, True);
        return true;
    }
};

std::unique_ptr<Desktop>& desktopSlot()
{
    static std::unique_ptr<Desktop> s;
    return s;
}

Desktop* desktop(benchmark::State& state)
{
    static bool tried = false;
    static QString why;
    if (!tried) {
        tried = true;
        auto made = std::make_unique<Desktop>();
        if (made->start())
            desktopSlot() = std::move(made);
        else
            why = made->why;
    }
    if (!desktopSlot())
        state.SkipWithError(why.toStdString().c_str());
    return desktopSlot().get();
}

Start startOnX(Desktop& desk, const QString& config, bool firstStart)
{
    Start result;
    Display* d = desk.x.display();
    XSync(d, True);  // no event from an earlier start
    RealProgram settings(desk.x, config);  // its environment: xcb, no accessibility bus
    QProcessEnvironment env = settings.environment();
    desk.pulse.addClientEnvironment(env);
    Child child;
    child.stderrFile = config + QStringLiteral("/stderr.txt");
    if (!child.start(desk.program, {}, environmentOf(env), -1, &result.error))
        return result;

    const QStringList needed = windowsNeeded(firstStart);
    std::map<Window, Clock::time_point> mapped;  // top-level windows mapped now
    Clock::time_point last{};
    while (true) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.event == rootWindow(d))
                mapped[e.xmap.window] = Clock::now();
            else if (e.type == UnmapNotify && e.xunmap.event == rootWindow(d))
                mapped.erase(e.xunmap.window);
            else if (e.type == DestroyNotify)
                mapped.erase(e.xdestroywindow.window);
        }
        // The names of the windows mapped so far; done when every window
        // needed is among them.
        QSet<QString> found;
        Clock::time_point at{};
        for (const auto& [window, when] : mapped) {
            const QString name = windowName(d, window);
            if (needed.contains(name) && !found.contains(name)) {
                found.insert(name);
                at = std::max(at, when);
            }
        }
        if (found.size() == needed.size()) {
            last = at;
            break;
        }
        int status = 0;
        rusage usage{};
        if (child.ended(&status, &usage)) {
            child.pid = -1;
            result.error = "the program ended (" + Child::describe(status) + ") before its windows were mapped"
                + child.lastErrorLine();
            return result;
        }
        if (Clock::now() - child.started > std::chrono::milliseconds(kTimeoutMs)) {
            QStringList missing = needed;
            for (const QString& f : found)
                missing.removeAll(f);
            result.error = "not mapped within " + std::to_string(kTimeoutMs / 1000) + " s: \""
                + missing.join(QStringLiteral("\", \"")).toStdString() + "\"" + child.lastErrorLine();
            return result;
        }
    }
    result.ms = std::chrono::duration<double, std::milli>(last - child.started).count();
    result.peakAtMapMb = peakSoFarMb(child.pid);
    // Drawn and settled before it is asked to end, so the peak holds its
    // first paint too.
    usleep(300'000);
    for (const auto& [window, when] : mapped)
        if (needed.contains(windowName(d, window)) && !isViewable(d, window)) {
            result.error = "a window was mapped and then taken off the screen: " + windowName(d, window).toStdString();
            return result;
        }
    rusage usage{};
    if (!child.stop(&usage, &result.error))
        return result;
    result.peakMb = peakMb(usage);
    return result;
}

void BM_StartupToMappedOnXvfb(benchmark::State& state)
{
    const bool firstStart = state.range(0) == 1;
    Desktop* desk = desktop(state);
    if (!desk)
        return;
    measure(state, firstStart, [&](const QString& config) { return startOnX(*desk, config, firstStart); });
}

// ---- this program as the child, offscreen ----

Start startOffscreen(const QString& config, bool firstStart)
{
    Start result;
    const std::string self = selfPath();
    if (self.empty()) {
        result.error = "cannot find the benchmark program";
        return result;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        result.error = "pipe failed";
        return result;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), config);  // no sound server: the silent path
    Child child;
    child.stderrFile = config + QStringLiteral("/stderr.txt");
    const std::string needed = windowsNeeded(firstStart).join(QLatin1Char('|')).toStdString();
    const bool started =
        child.start(self, {kChildFlag, std::to_string(fds[1]), needed}, environmentOf(env), fds[1], &result.error);
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        return result;
    }
    char byte = 0;
    ssize_t got = 0;
    Clock::time_point at{};
    pollfd p{fds[0], POLLIN, 0};
    while (true) {
        if (::poll(&p, 1, 0) == 1) {
            at = Clock::now();
            got = ::read(fds[0], &byte, 1);
            break;
        }
        if (Clock::now() - child.started > std::chrono::milliseconds(kTimeoutMs))
            break;
    }
    ::close(fds[0]);
    if (got != 1 || byte != 'S') {
        int status = 0;
        rusage usage{};
        if (got == 0 && child.ended(&status, &usage)) {
            child.pid = -1;
            result.error = "the program ended (" + Child::describe(status) + ") before its windows were exposed"
                + child.lastErrorLine();
        } else {
            result.error = "not exposed within " + std::to_string(kTimeoutMs / 1000) + " s: \""
                + windowsNeeded(firstStart).join(QStringLiteral("\", \"")).toStdString() + "\"" + child.lastErrorLine();
        }
        return result;
    }
    result.ms = std::chrono::duration<double, std::milli>(at - child.started).count();
    rusage usage{};
    if (!child.stop(&usage, &result.error))
        return result;
    result.peakMb = peakMb(usage);
    return result;
}

void BM_StartupToExposedOffscreen(benchmark::State& state)
{
    const bool firstStart = state.range(0) == 1;
    measure(state, firstStart, [&](const QString& config) { return startOffscreen(config, firstStart); });
}

// 0: with settings; 1: the first start.
BENCHMARK(BM_StartupToMappedOnXvfb)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("first_start")
    ->UseManualTime()
    ->Iterations(bench::times(11))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToExposedOffscreen)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("first_start")
    ->UseManualTime()
    ->Iterations(bench::times(11))
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], kChildFlag) == 0)
        return runChild(std::atoi(argv[2]), argv[3]);
    return bench::runRealProgramBenchmarks(argc, argv, [] { desktopSlot().reset(); });
}
