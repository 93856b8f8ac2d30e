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

namespace {

const QByteArray kPrefs = "PESTPREFS\t50\t7\t.45\t0\t100\t100\t121\t110\t0\t0\t20\t80\t7\t.45\t0\tENDOFFILE";

void OpenPreferencesWindow(benchmark::State& state)
{
    for (auto _ : state) {
        Window2* w = Window2::instance();
        while (!(w->windowHandle() && w->windowHandle()->isExposed()))
            QCoreApplication::processEvents();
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
    for (auto _ : state)
        w->loadprefs();
    benchmark::DoNotOptimize(w->successkey);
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
