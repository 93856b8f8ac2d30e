// The preferences: opening the Preferences window until it is on screen
// (offscreen platform, over an existing file), and one load of the file
// into the main window, also of one far too large. All run in a private
// configuration folder.

#include "estimation/window1.h"
#include "framework/application.h"
#include "framework/window.h"
#include "prefs/window2.h"

#include "bench/bench_app.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>

#include <chrono>

namespace {

const QByteArray kPrefs = "PESTPREFS\t50\t7\t.45\t0\t100\t100\t121\t110\t0\t0\t20\t80\t7\t.45\t0\tENDOFFILE";

void OpenPreferencesWindow(benchmark::State& state)
{
    for (auto _ : state) {
        Window2* w = Window2::instance();
        const auto t0 = std::chrono::steady_clock::now();
        while (!(w->windowHandle() && w->windowHandle()->isExposed())) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(10)) {
                state.SkipWithError("the Preferences window was not exposed within 10 s");
                return;
            }
            QCoreApplication::processEvents();
        }
        benchmark::DoNotOptimize(w);
        state.PauseTiming();
        w->Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(OpenPreferencesWindow)->Unit(benchmark::kMillisecond);

void LoadPrefs(benchmark::State& state)
{
    Window1* w = Window1::instance();
    for (auto _ : state) {
        state.PauseTiming();
        w->successkey = 0;
        state.ResumeTiming();
        w->loadprefs();
    }
    // The file's keys: "y" and "n".
    if (w->successkey != 121 || w->failkey != 110)
        state.SkipWithError("the preferences file was not loaded");
}
BENCHMARK(LoadPrefs)->Unit(benchmark::kMillisecond);

// The same over a file far larger than any preferences file (1 GiB, sparse,
// a good record at its head): it is refused, not read, so it costs what a
// small one does. Its message goes to a hook.
void LoadHugePrefs(benchmark::State& state)
{
    Window1* w = Window1::instance();
    const QString path = bench::folder() + QStringLiteral("/Quorvel/PREFS");
    if (!QFile::resize(path, qint64(1) << 30)) {
        state.SkipWithError("the file cannot be made larger");
        return;
    }
    int messages = 0;
    fw::setMsgBoxHook([&](const QString&) { ++messages; });
    for (auto _ : state)
        w->loadprefs();
    fw::setMsgBoxHook({});
    QFile::resize(path, kPrefs.size());
    state.counters["messages"] = messages;
}
BENCHMARK(LoadHugePrefs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, kPrefs);
}
