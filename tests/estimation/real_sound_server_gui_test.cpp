// The real program and a sound server that does not simply stay: one that
// is killed during a run and started again on the same socket, one that
// starts only after the program, and one that stops answering for two
// seconds (SIGSTOP) while the program connects and gives it its sounds. The
// program is driven by keys through a private X server and heard through the
// server's recorded null sink, as in real_sound_gui_test; the server is
// PulseAudio, or PipeWire's with QUORVEL_TEST_SOUND_SERVER=pipewire.
//
// The run: Adaptive PEST from 78, step 3, difference threshold 1.5; keys
// y n n n n give the outputs 75, 78, 81, 87, 99 (worked by hand in
// real_sound_gui_test's table), each spoken as its two digits. The voice is
// up, the click and the signal at 0, so only digits are heard.

#include "tests/support/main_window.h"
#include "tests/support/main_window_screen.h"
#include "tests/support/private_pulse.h"
#include "tests/support/real_desktop.h"
#include "tests/support/sound_match.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

namespace {

using namespace quorvel::test;

const QStringList kKeys = {QStringLiteral("y"), QStringLiteral("n"), QStringLiteral("n"), QStringLiteral("n"),
                           QStringLiteral("n")};
const QStringList kSpoken = {QStringLiteral("75"), QStringLiteral("78"), QStringLiteral("81"), QStringLiteral("87"),
                             QStringLiteral("99")};
// Long enough for a two-digit announcement (about 0.55 s a digit).
constexpr int kKeyPauseMs = 1700;
constexpr int kTries = 3;

const std::string kLostLine = "Quorvel: the sound device was lost; the cue sounds and the spoken digits are silent.\n";
const std::string kBackLine =
    "Quorvel: the sound server answers again; the cue sounds and the spoken digits are heard again.\n";

class RealSoundServer : public PrivateConfigTest {
protected:
    void SetUp() override
    {
        QStringList f = defaultPrefsFields();
        f[0] = QStringLiteral("78");
        f[1] = QStringLiteral("3");
        f[2] = QStringLiteral("1.5");
        f[3] = QStringLiteral("100");
        f[4] = f[5] = QStringLiteral("0");
        writePrefsFile(configHome(), f);
        const QString resources = qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/Resources/");
        for (int d = 0; d <= 9; ++d) {
            const QString name = QStringLiteral("s%1").arg(d);
            refs.push_back(loadReferenceSound(resources + name, name, PrivatePulseAudio::kRate));
            ASSERT_FALSE(refs.back().samples.empty()) << name.toStdString();
        }
    }

    // The digit sounds expected for keys first..last (1-based).
    static QStringList digitsOf(int first, int last)
    {
        QStringList out;
        for (int k = first; k <= last; ++k)
            for (const QChar c : kSpoken[k - 1])
                out << QStringLiteral("s") + c;
        return out;
    }

    // What the recording holds from `from` on, by name; gaps and unknown
    // sounds show as such.
    QStringList heardFrom(const SinkRecorder& recorder, qint64 from) const
    {
        return names(SoundMatcher(refs, PrivatePulseAudio::kRate).find(recorder.samplesFrom(from)));
    }

    // The program on a private X server, Start pressed, the history focused.
    struct Run {
        PrivateXServer x;
        std::unique_ptr<RealProgram> program;
        unsigned long window = 0;
        std::unique_ptr<HistoryOnScreen> history;
    };

    void startProgram(Run& run, const PrivatePulseAudio& pulse, bool pressStartNow = true)
    {
        QString why;
        ASSERT_TRUE(run.x.start(&why)) << why.toStdString();
        run.program = std::make_unique<RealProgram>(run.x, configHome());
        pulse.addClientEnvironment(run.program->environment());
        // Its runtime folder, also before the server has made its own.
        const QString runtime = run.program->environment().value(QStringLiteral("XDG_RUNTIME_DIR"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(run.program->start(&why)) << why.toStdString();
        run.window = run.program->waitForWindow(QString::fromLatin1(kMainWindowTitle), 30000);
        ASSERT_NE(run.window, 0UL) << run.program->standardError().toStdString();
        if (pressStartNow) {
            ASSERT_NO_FATAL_FAILURE(pressStartAndFocus(run));
        }
    }

    static void pressStartAndFocus(Run& run)
    {
        Display* d = run.x.display();
        ASSERT_TRUE(pressStart(d, run.window, 10000)) << "Start did not run";
        ASSERT_TRUE(clickInContent(d, run.window, kHistoryField, 5000));
        run.history = std::make_unique<HistoryOnScreen>(d, run.window);
        ASSERT_TRUE(run.history->valid());
        QThread::msleep(300);
    }

    static void key(Run& run, int k)
    {
        tapKey(run.x.display(), kKeys[k - 1]);
        QThread::msleep(kKeyPauseMs);
    }

    static std::string endProgram(Run& run)
    {
        tapKey(run.x.display(), QStringLiteral("ctrl+q"));
        int exitCode = -1;
        EXPECT_TRUE(run.program->waitForExit(10000, &exitCode));
        EXPECT_EQ(exitCode, 0);
        return run.program->standardError().toStdString();
    }

    std::vector<ReferenceSound> refs;
};

// Killed during a run and started again on the same socket: the key while
// it is away is silent, the keys after it are heard, every digit.
TEST_F(RealSoundServer, RestartedDuringARunIsHeardAgain)
{
    QStringList tries;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        QString why;
        PrivatePulseAudio pulse;
        ASSERT_TRUE(pulse.start(&why)) << why.toStdString();
        auto recorder = std::make_unique<SinkRecorder>(pulse);
        ASSERT_TRUE(recorder->start(&why)) << why.toStdString();
        Run run;
        ASSERT_NO_FATAL_FAILURE(startProgram(run, pulse));
        qint64 from = recorder->position();
        key(run, 1);
        const QStringList before = heardFrom(*recorder, from);
        int overruns = recorder->overruns();
        recorder.reset();

        pulse.kill();
        key(run, 2);
        ASSERT_TRUE(pulse.restart(&why)) << why.toStdString();
        recorder = std::make_unique<SinkRecorder>(pulse);
        ASSERT_TRUE(recorder->start(&why)) << why.toStdString();
        from = recorder->position();
        for (int k = 3; k <= 5; ++k)
            key(run, k);
        const QStringList after = heardFrom(*recorder, from);
        overruns += recorder->overruns();
        recorder.reset();
        const std::string said = endProgram(run);

        if (before == digitsOf(1, 1) && after == digitsOf(3, 5)) {
            EXPECT_EQ(said, kLostLine + kBackLine);
            return;
        }
        const QString wrong = QStringLiteral("before the restart heard %1 (expected %2); after it heard %3 (expected %4)")
                                  .arg(before.join(QLatin1Char(' ')), digitsOf(1, 1).join(QLatin1Char(' ')),
                                       after.join(QLatin1Char(' ')), digitsOf(3, 5).join(QLatin1Char(' ')));
        if (overruns == 0)
            FAIL() << wrong.toStdString() << "\nthe program said: " << said;
        tries << QStringLiteral("try %1: %2 overruns of the recorder; %3").arg(attempt).arg(overruns).arg(wrong);
    }
    FAIL() << "the recorder lost samples in every try:\n" << tries.join(QLatin1Char('\n')).toStdString();
}

// No server when the program starts; one starts on its address later: the
// next keys are heard.
TEST_F(RealSoundServer, StartedAfterTheProgramIsHeard)
{
    QStringList tries;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        QString why;
        PrivatePulseAudio pulse;  // its address is known before it runs
        Run run;
        ASSERT_NO_FATAL_FAILURE(startProgram(run, pulse));
        key(run, 1);
        ASSERT_TRUE(pulse.start(&why)) << why.toStdString();
        SinkRecorder recorder(pulse);
        ASSERT_TRUE(recorder.start(&why)) << why.toStdString();
        const qint64 from = recorder.position();
        for (int k = 2; k <= 4; ++k)
            key(run, k);
        const QStringList after = heardFrom(recorder, from);
        const int overruns = recorder.overruns();
        const std::string said = endProgram(run);
        if (after == digitsOf(2, 4)) {
            // Said once: silent at first (no device at all on this machine),
            // then back.
            EXPECT_NE(said.find(kBackLine), std::string::npos) << said;
            return;
        }
        const QString wrong = QStringLiteral("heard %1, expected %2")
                                  .arg(after.join(QLatin1Char(' ')), digitsOf(2, 4).join(QLatin1Char(' ')));
        if (overruns == 0)
            FAIL() << wrong.toStdString() << "\nthe program said: " << said;
        tries << QStringLiteral("try %1: %2 overruns; %3").arg(attempt).arg(overruns).arg(wrong);
    }
    FAIL() << "the recorder lost samples in every try:\n" << tries.join(QLatin1Char('\n')).toStdString();
}

// The server stops answering (SIGSTOP) from before the program starts until
// two keys have been answered, 2 s at least: the program connects and gives
// the server its sounds meanwhile. The window shows and each key is taken
// at once (its row shows in the history) all the same; once the server
// answers again the digits are played from its cache (no stream of the
// program's own, no word of a refusal) and heard, every one.
TEST_F(RealSoundServer, ASlowServerIsWaitedForNotRefused)
{
    QStringList tries;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        QString why;
        RecordedPulseAudio sound;
        ASSERT_TRUE(sound.start(&why)) << why.toStdString();
        PrivatePulseAudio& pulse = sound.pulse();
        const pid_t server = pid_t(pulse.serverPid());
        ASSERT_GT(server, 0);
        ::kill(server, SIGSTOP);
        QElapsedTimer stopped;
        stopped.start();
        Run run;
        startProgram(run, pulse, false);
        const qint64 windowMs = stopped.elapsed();
        if (!HasFatalFailure())
            pressStartAndFocus(run);
        // Within the stop: both keys answered, each within a second.
        for (int k = 1; k <= 2 && !HasFatalFailure(); ++k) {
            tapKey(run.x.display(), kKeys[k - 1]);
            EXPECT_TRUE(run.history->waitForRows(k, 1000)) << "key " << k << " not answered while the server was stopped";
            QThread::msleep(200);
        }
        QThread::msleep(std::max<qint64>(0, 2000 - stopped.elapsed()));
        ::kill(server, SIGCONT);
        if (HasFatalFailure())
            return;
        std::printf("the window showed %lld ms after the program started, the server stopped for %lld ms\n",
                    (long long)windowMs, (long long)stopped.elapsed());
        // The program waits for no answer before its window shows.
        EXPECT_LT(windowMs, 2500) << "the window waited for the server";
        // What was asked during the stop plays late or is given up; then
        // the keys are heard from the cache.
        QThread::msleep(2500);
        const qint64 from = sound.recorder().position();
        for (int k = 3; k <= 5; ++k)
            key(run, k);
        const QStringList after = heardFrom(sound.recorder(), from);
        const int overruns = sound.recorder().overruns();
        const std::string said = endProgram(run);
        EXPECT_EQ(said, "") << "the program took the slow server for a refusal";
        EXPECT_TRUE(pulse.playbackBuffersMs().empty()) << "a stream of the program's own was opened";
        if (after == digitsOf(3, 5))
            return;
        const QString wrong = QStringLiteral("heard %1, expected %2")
                                  .arg(after.join(QLatin1Char(' ')), digitsOf(3, 5).join(QLatin1Char(' ')));
        if (overruns == 0)
            FAIL() << wrong.toStdString();
        tries << QStringLiteral("try %1: %2 overruns; %3").arg(attempt).arg(overruns).arg(wrong);
    }
    FAIL() << "the recorder lost samples in every try:\n" << tries.join(QLatin1Char('\n')).toStdString();
}

} // namespace
