// From a response key to the first digit of the announcement heard: the real
// program on a private X server plays into a private PulseAudio null sink
// that is recorded; each iteration types one key through the X server and
// times, on the recording's clock, from the moment the key was sent to the
// first audible sample after it. The voice is up, the click and the signal
// at 0, so the first sound after a key is its first digit. Reported as the
// manual time of each iteration, with the first key's, the median and the
// worst as counters, and the dropouts of the run (underruns of the
// program's own stream noted by the server, overruns of the recorder).
//
// Both ways a sound can go, side by side in one run: the server's sample
// cache (as the program runs) and the stream of its own
// (QUORVEL_SOUND_PATH=stream, where the cache cannot serve); and the cache
// on both servers a desktop runs: PulseAudio, and PipeWire's PulseAudio
// server. The floor is
// what the test server itself adds: a digit played from the cache by this
// process, straight after the recording's position is read, with no key,
// no X server and no program in between.

#include "bench/real_program_bench.h"
#include "framework/sound.h"
#include "tests/support/main_window_screen.h"
#include "tests/support/private_pulse.h"
#include "tests/support/real_desktop.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace quorvel::test;

constexpr float kHeard = 0.02f;  // of full scale

// The first audible sample of the recording from `at` on, in seconds; -1
// when none comes within 2 s.
double secondsUntilHeard(const SinkRecorder& recorder, qint64 at)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 2000) {
        QThread::msleep(5);
        const std::vector<float> after = recorder.samplesFrom(at);
        const auto heard = std::find_if(after.begin(), after.end(), [](float v) { return std::fabs(v) > kHeard; });
        if (heard != after.end())
            return double(heard - after.begin()) / PrivatePulseAudio::kRate;
    }
    return -1.0;
}

void report(benchmark::State& state, std::vector<double> ms, int underruns, int overruns)
{
    if (ms.empty())
        return;
    state.counters["first_ms"] = ms.front();
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["worst_ms"] = ms.back();
    state.counters["underruns"] = underruns;
    state.counters["overruns"] = overruns;
}

struct Setup {
    Setup(bool stream, SoundServerKind server) : stream(stream), pulse(server) {}
    bool stream;
    QTemporaryDir config;
    PrivatePulseAudio pulse;
    std::unique_ptr<SinkRecorder> recorder;
    PrivateXServer x;
    std::unique_ptr<RealProgram> program;
    unsigned long window = 0;
    QString why;

    bool start()
    {
        if (!pulse.start(&why))
            return false;
        recorder = std::make_unique<SinkRecorder>(pulse);
        if (!recorder->start(&why) || !x.start(&why))
            return false;
        writePrefs(config.path(),
                   "PESTPREFS\t50\t7\t.45\t100\t0\t0\t121\t110\t0\t0\t20\t80\t7\t.45\t0\tENDOFFILE");
        program = std::make_unique<RealProgram>(x, config.path());
        pulse.addClientEnvironment(program->environment());
        if (stream)
            program->environment().insert(QStringLiteral("QUORVEL_SOUND_PATH"), QStringLiteral("stream"));
        if (!program->start(&why))
            return false;
        window = program->waitForWindow(QString::fromLatin1(kMainWindowTitle), 30000);
        if (!window) {
            why = QStringLiteral("no main window");
            return false;
        }
        if (!pressStart(x.display(), window, 10000) || !clickInContent(x.display(), window, kHistoryField, 5000)) {
            why = QStringLiteral("Start did not run");
            return false;
        }
        QThread::msleep(500);
        return true;
    }
};

void BM_KeyToFirstDigitHeard(benchmark::State& state)
{
    const SoundServerKind server = state.range(1) == 1 ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio;
    Setup s(state.range(0) == 1, server);
    state.SetLabel(std::string(s.stream ? "stream" : "sample cache") + ", " + soundServerName(server));
    if (!s.start()) {
        state.SkipWithError(s.why.toStdString().c_str());
        return;
    }
    const int underrunsBefore = s.pulse.underruns();
    std::vector<double> ms;
    int trial = 0;
    for (auto _ : state) {
        const qint64 at = s.recorder->position();
        tapKey(s.x.display(), trial++ % 3 == 0 ? QStringLiteral("n") : QStringLiteral("y"));
        const double latency = secondsUntilHeard(*s.recorder, at);
        if (latency < 0) {
            state.SkipWithError("a key was not followed by a digit within 2 s");
            break;
        }
        state.SetIterationTime(latency);
        ms.push_back(latency * 1000.0);
        // The rest of the announcement (two digits) before the next key.
        QThread::msleep(1500);
    }
    report(state, std::move(ms), s.pulse.underruns() - underrunsBefore, s.recorder->overruns());
}
// The sample cache (0) or the stream (1); PulseAudio (0) or PipeWire (1).
BENCHMARK(BM_KeyToFirstDigitHeard)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Iterations(bench::times(30))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ServerFloor(benchmark::State& state)
{
    QString why;
    const SoundServerKind server = state.range(0) == 1 ? SoundServerKind::PipeWire : SoundServerKind::PulseAudio;
    state.SetLabel(soundServerName(server));
    RecordedPulseAudio sound(server);
    if (!sound.start(&why)) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    QProcessEnvironment env;
    sound.pulse().addClientEnvironment(env);
    for (const QString& name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    const std::shared_ptr<fw::Sound> digit =
        fw::openDeviceSound(qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/Resources/s5"));
    if (!digit) {
        state.SkipWithError("the digit could not be loaded");
        return;
    }
    // Connected, and the digit in the server, before the first iteration:
    // played once unheard, IsPlaying serving the connection meanwhile.
    digit->setVolume(0);
    digit->Play();
    QElapsedTimer warm;
    warm.start();
    while (digit->IsPlaying() && warm.elapsed() < 5000)
        QThread::msleep(5);
    digit->setVolume(100);
    digit->Play();
    while (digit->IsPlaying() && warm.elapsed() < 10000)
        QThread::msleep(5);
    std::vector<double> ms;
    for (auto _ : state) {
        const qint64 at = sound.recorder().position();
        digit->Play();
        const double latency = secondsUntilHeard(sound.recorder(), at);
        if (latency < 0) {
            state.SkipWithError("a digit played was not heard within 2 s");
            break;
        }
        state.SetIterationTime(latency);
        ms.push_back(latency * 1000.0);
        QThread::msleep(700);
    }
    report(state, std::move(ms), sound.pulse().underruns(), sound.recorder().overruns());
}
BENCHMARK(BM_ServerFloor)->Arg(0)->Arg(1)->Iterations(bench::times(30))->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runRealProgramBenchmarks(argc, argv);
}
