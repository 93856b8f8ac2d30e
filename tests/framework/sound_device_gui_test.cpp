// The device backend on a real output device, a private PulseAudio, by
// either path: the server's sample cache (as the program runs), and the
// stream of the program's own (QUORVEL_SOUND_PATH=stream: ctest runs this
// file once more so). A sound plays for its length from Play, sounds
// overlap, a second Play starts a sound over, the volume is the level heard
// in the recorded output, and a sound server that goes away in the middle
// of a sound never holds a caller that waits for it: the sounds go on
// silently for their length, and standard error says so once. The cache
// path streams nothing and leaves nothing in the server; the stream keeps
// enough sound ahead of the server to last out a busy moment.

#include "framework/sound.h"
#include "framework/core/clock.h"
#include "tests/support/private_pulse.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <memory>

namespace {

using quorvel::test::PrivatePulseAudio;
using quorvel::test::RecordedPulseAudio;
using quorvel::test::SinkRecorder;

QString resource(const char* name)
{
    return qEnvironmentVariable("QUORVEL_SOURCE_DIR", QStringLiteral(".")) + QStringLiteral("/Resources/") +
           QString::fromLatin1(name);
}

double durationMs(const char* name)
{
    const auto d = fw::decodeSoundFile(resource(name));
    return d ? d->durationMs() : -1.0;
}

// Milliseconds from now until the sound stops playing, or -1 past `limitMs`.
double msUntilSilent(fw::Sound& sound, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        if (!sound.IsPlaying())
            return double(t.nsecsElapsed()) / 1e6;
        QThread::msleep(2);
    }
    return -1.0;
}

const bool kStreamPath = qEnvironmentVariable("QUORVEL_SOUND_PATH") == QStringLiteral("stream");
// How much sooner than its length a sound may be over for its caller: the
// server ends a sound from the cache as it plays its last block; the
// stream's mixer finishes with a sound as it mixes the last of it, up to its
// whole buffer (93 ms) before the server plays that, and under load it mixes
// several periods at once to catch up. Either bound still tells a sound
// played whole from one cut 200 ms short.
const double kEarlyMs = kStreamPath ? 100.0 : 30.0;
const std::string kStreamLine =
    "Quorvel: the sound server keeps no sounds for the program; the cue sounds and the spoken digits play through "
    "a stream of its own, which a busy machine can cut.\n";
const std::string kLostLine = "Quorvel: the sound device was lost; the cue sounds and the spoken digits are silent.\n";

// Field 22 of a process's stat: when it started, in ticks since boot.
QString startTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2).split(' ').value(19));
}

// The process's own samples: "quorvel-MACHINE-PID-START-".
QString ownPrefix()
{
    QFile id(QStringLiteral("/etc/machine-id"));
    const QString machine = id.open(QIODevice::ReadOnly) ? QString::fromLatin1(id.readAll().trimmed().left(8)) : QString();
    return QStringLiteral("quorvel-%1-%2-%3-")
        .arg(machine)
        .arg(QCoreApplication::applicationPid())
        .arg(startTicks(QCoreApplication::applicationPid()));
}

// The sounds the server plays now.
int playingInServer(const PrivatePulseAudio& pulse)
{
    const QByteArray list =
        pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs"), QStringLiteral("short")}).trimmed();
    return list.isEmpty() ? 0 : int(list.count('\n')) + 1;
}

// The samples this process uploaded as sounds (the test's own stand-in
// "...-0-Click" aside).
qsizetype ownSamples(const PrivatePulseAudio& pulse)
{
    return pulse.samples()
        .filter(QRegularExpression(QLatin1Char('^') + ownPrefix() + QStringLiteral("[1-9]")))
        .size();
}

TEST(SoundDevice, PlaysOverlapsRestartsAndSurvivesTheServerGoingAway)
{
    SCOPED_TRACE(kStreamPath ? "stream path" : "sample cache path");
    QString why;
    RecordedPulseAudio sound;
    ASSERT_TRUE(sound.start(&why)) << why.toStdString();
    PrivatePulseAudio& pulse = sound.pulse();
    SinkRecorder& recorder = sound.recorder();
    // Before the first sound: the output device opens with it.
    QProcessEnvironment env;
    pulse.addClientEnvironment(env);
    for (const QString& name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());

    // Samples found in the server when the program connects: what a program
    // of ours on this machine left that is no longer running (a crash) goes;
    // a live program's, another machine's and anybody else's stay.
    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    const QString machine = ownPrefix().section(QLatin1Char('-'), 1, 1);
    struct Found {
        QString name;
        bool stays;
    };
    const Found found[] = {
        {QStringLiteral("quorvel-%1-%2-4242-1-s0").arg(machine).arg(deadPid), false},
        {QStringLiteral("quorvel-%1-%2-1-7-ding2").arg(machine).arg(QCoreApplication::applicationPid()), false},
        {ownPrefix() + QStringLiteral("0-Click"), true},
        {QStringLiteral("quorvel-elsewhere-%1-4242-1-s0").arg(deadPid), true},
        {QStringLiteral("bell-window-system"), true},
    };
    if (!kStreamPath)
        for (const Found& f : found)
            pulse.pactl({QStringLiteral("upload-sample"), resource("Click"), f.name});

    testing::internal::CaptureStderr();
    const std::shared_ptr<fw::Sound> digit = fw::openDeviceSound(resource("s0"));
    const std::shared_ptr<fw::Sound> signal = fw::openDeviceSound(resource("ding2"));
    ASSERT_NE(digit, nullptr);
    ASSERT_NE(signal, nullptr);
    ASSERT_TRUE(fw::soundDeviceAvailable());
    const double digitMs = durationMs("s0"), signalMs = durationMs("ding2");

    if (kStreamPath) {
        // The stream the server settled for the program (its last playback
        // stream: the library tries one with its own defaults first) holds
        // at least 90 ms ahead: with 46 ms it ran dry on a machine loaded
        // past its cores, heard as gaps inside the digits.
        const std::vector<double> buffers = pulse.playbackBuffersMs();
        ASSERT_FALSE(buffers.empty()) << pulse.log().toStdString();
        EXPECT_GE(buffers.back(), 90.0);
    } else {
        // Nothing streamed; the server holds the two sounds under names of
        // this process's own.
        EXPECT_TRUE(pulse.playbackBuffersMs().empty()) << "a playback stream was opened";
        const QStringList samples = pulse.samples();
        for (const Found& f : found)
            EXPECT_EQ(samples.contains(f.name), f.stays) << f.name.toStdString();
        EXPECT_EQ(ownSamples(pulse), 2) << samples.join(QLatin1Char(' ')).toStdString();
    }

    // From Play to the end of its samples; the first play too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(digit->IsPlaying());
        digit->Play();
        EXPECT_TRUE(digit->IsPlaying());
        const double ms = msUntilSilent(*digit, 3000);
        EXPECT_GT(ms, digitMs - kEarlyMs);
        EXPECT_LT(ms, digitMs + 200.0);
    }

    // Two sounds at once both play; one ending leaves the other playing.
    digit->Play();
    signal->Play();
    EXPECT_TRUE(digit->IsPlaying());
    EXPECT_TRUE(signal->IsPlaying());
    EXPECT_GT(msUntilSilent(*signal, 3000), signalMs - kEarlyMs);
    EXPECT_TRUE(digit->IsPlaying()) << "the longer digit still plays";
    EXPECT_GT(msUntilSilent(*digit, 3000), 0.0);

    // A second Play starts the sound over; a volume of 0 plays it unheard.
    digit->setVolume(0);
    digit->Play();
    QThread::msleep(200);
    digit->Play();
    if (!kStreamPath) {
        EXPECT_EQ(playingInServer(pulse), 1) << "the first play still goes on beside the second";
    }
    const double again = msUntilSilent(*digit, 3000);
    EXPECT_GT(again, digitMs - kEarlyMs) << "played from its start again";
    EXPECT_EQ(digit->Volume(), 0);

    // The volume is the gain heard: the same digit at 100, 25 and 0, the
    // level taken over the whole of it.
    const auto levelAt = [&](int volume) {
        digit->setVolume(volume);
        QThread::msleep(100);
        const qint64 from = recorder.position();
        digit->Play();
        EXPECT_GT(msUntilSilent(*digit, 3000), 0.0);
        QThread::msleep(100);
        double energy = 0.0;
        for (const float v : recorder.samplesFrom(from))
            energy += double(v) * v;
        return std::sqrt(energy);
    };
    const double full = levelAt(100), quarter = levelAt(25), none = levelAt(0);
    EXPECT_GT(full, 10.0) << "the digit at full volume is heard";
    EXPECT_NEAR(quarter / full, 0.25, 0.03);
    EXPECT_LT(none, 0.01 * full) << "a volume of 0 is not heard";
    digit->setVolume(100);

    // A sound let go is gone from the server too.
    if (!kStreamPath) {
        std::shared_ptr<fw::Sound> click = fw::openDeviceSound(resource("Click"));
        ASSERT_NE(click, nullptr);
        click->Play();
        EXPECT_EQ(ownSamples(pulse), 3);
        click.reset();
        EXPECT_EQ(ownSamples(pulse), 2) << "the click's sample is removed with it";
    }

    // The server says when a sound has ended, not its length: one that the
    // server ends early (here its sink is suspended, which ends the sounds
    // the cache plays) is over at once.
    if (!kStreamPath) {
        QElapsedTimer played;
        played.start();
        digit->Play();
        QThread::msleep(50);
        pulse.pactl({QStringLiteral("suspend-sink"), pulse.sinkName(), QStringLiteral("1")});
        EXPECT_GE(msUntilSilent(*digit, 3000), 0.0);
        EXPECT_LT(double(played.elapsed()), digitMs / 2) << "still playing after the server ended it";
        pulse.pactl({QStringLiteral("suspend-sink"), pulse.sinkName(), QStringLiteral("0")});
    }

    // The server goes away while the digit plays: the caller waiting for its
    // end is let go, and later sounds keep their pace in silence.
    digit->Play();
    QThread::msleep(50);
    pulse.kill();
    const double lost = msUntilSilent(*digit, 5000);
    EXPECT_GE(lost, 0.0) << "the digit never ended";
    EXPECT_LT(lost, digitMs + 2500.0);
    QThread::msleep(200);
    EXPECT_FALSE(fw::soundDeviceAvailable());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        signal->Play();
        EXPECT_TRUE(signal->IsPlaying());
        const double ms = msUntilSilent(*signal, 3000);
        EXPECT_GT(ms, signalMs - kEarlyMs);
        EXPECT_LT(ms, signalMs + 100.0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kStreamPath ? kStreamLine + kLostLine : kLostLine);
}

} // namespace
