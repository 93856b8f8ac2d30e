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

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// When a sound stopped playing, in ms from `since` (started just before its
// Play): it still played at `playing`, no longer at `silent`. The test's own
// lateness only moves them apart: an end before `silent` is surely early, one
// after `playing` surely late. -1 for both when it still plays past
// `limitMs`.
struct Ended {
    double playing = -1.0, silent = -1.0;
};
Ended whenSilent(fw::Sound& sound, const QElapsedTimer& since, int limitMs)
{
    const auto ms = [&] { return double(since.nsecsElapsed()) / 1e6; };
    Ended out;
    while (true) {
        const double before = ms();
        const bool playing = sound.IsPlaying();
        const double after = ms();
        if (!playing) {
            out.silent = after;
            return out;
        }
        if (before > limitMs)
            return {};
        out.playing = before;
        QThread::msleep(2);
    }
}

// Plays a sound and waits for its end, timed from the Play.
Ended playUntilSilent(fw::Sound& sound, int limitMs)
{
    QElapsedTimer since;
    since.start();
    sound.Play();
    return whenSilent(sound, since, limitMs);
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
        QElapsedTimer since;
        since.start();
        digit->Play();
        EXPECT_TRUE(digit->IsPlaying());
        const Ended ended = whenSilent(*digit, since, 3000);
        EXPECT_GT(ended.silent, digitMs - kEarlyMs);
        EXPECT_LT(ended.playing, digitMs + 200.0);
    }

    // Two sounds at once both play; one ending leaves the other playing.
    digit->Play();
    QElapsedTimer signalSince;
    signalSince.start();
    signal->Play();
    EXPECT_TRUE(digit->IsPlaying());
    EXPECT_TRUE(signal->IsPlaying());
    EXPECT_GT(whenSilent(*signal, signalSince, 3000).silent, signalMs - kEarlyMs);
    EXPECT_TRUE(digit->IsPlaying()) << "the longer digit still plays";
    EXPECT_GT(playUntilSilent(*digit, 3000).silent, 0.0);

    // A second Play starts the sound over; a volume of 0 plays it unheard.
    digit->setVolume(0);
    digit->Play();
    QThread::msleep(200);
    QElapsedTimer again;
    again.start();
    digit->Play();
    if (!kStreamPath) {
        EXPECT_EQ(playingInServer(pulse), 1) << "the first play still goes on beside the second";
    }
    EXPECT_GT(whenSilent(*digit, again, 3000).silent, digitMs - kEarlyMs) << "played from its start again";
    EXPECT_EQ(digit->Volume(), 0);

    // The volume is the gain heard: the same digit at 100, 25 and 0, the
    // level taken over the whole of it.
    // On the recording's clock, from the Play to 100 ms past the end.
    const auto levelAt = [&](int volume) {
        digit->setVolume(volume);
        QThread::msleep(100);
        const qint64 from = recorder.sampleAt(quorvel::test::monotonicNs());
        EXPECT_GT(playUntilSilent(*digit, 3000).silent, 0.0);
        QThread::msleep(100);
        const qint64 endNs = quorvel::test::monotonicNs();
        EXPECT_TRUE(recorder.catchUp(endNs, 10000)) << "the machine was too busy: the recorder was still behind 10 s later";
        std::vector<float> samples = recorder.samplesFrom(from);
        samples.resize(std::min(samples.size(), std::size_t(std::max<qint64>(0, recorder.sampleAt(endNs) - from))));
        double energy = 0.0;
        for (const float v : samples)
            energy += double(v) * v;
        return std::sqrt(energy);
    };
    // Where the recorder lost samples (an overrun) the levels say nothing:
    // they are measured again.
    for (int attempt = 1;; ++attempt) {
        const int overruns = recorder.overruns();
        const double full = levelAt(100), quarter = levelAt(25), none = levelAt(0);
        if (recorder.overruns() > overruns && attempt < 3) {
            std::printf("the recorder lost samples while the levels were measured: not judged, measured again\n");
            continue;
        }
        ASSERT_EQ(recorder.overruns(), overruns) << "the machine was too busy: the recorder lost samples three times";
        EXPECT_GT(full, 10.0) << "the digit at full volume is heard";
        EXPECT_NEAR(quarter / full, 0.25, 0.03);
        EXPECT_LT(none, 0.01 * full) << "a volume of 0 is not heard";
        break;
    }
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
        const Ended ended = whenSilent(*digit, played, 3000);
        EXPECT_GE(ended.silent, 0.0);
        EXPECT_LT(ended.playing, digitMs / 2) << "still playing after the server ended it";
        pulse.pactl({QStringLiteral("suspend-sink"), pulse.sinkName(), QStringLiteral("0")});
    }

    // The server goes away while the digit plays: the caller waiting for its
    // end is let go, and later sounds keep their pace in silence.
    QElapsedTimer lost;
    lost.start();
    digit->Play();
    QThread::msleep(50);
    pulse.kill();
    const Ended lostEnded = whenSilent(*digit, lost, 5000);
    EXPECT_GE(lostEnded.silent, 0.0) << "the digit never ended";
    EXPECT_LT(lostEnded.playing, digitMs + 2500.0);
    QThread::msleep(200);
    EXPECT_FALSE(fw::soundDeviceAvailable());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QElapsedTimer since;
        since.start();
        signal->Play();
        EXPECT_TRUE(signal->IsPlaying());
        const Ended ended = whenSilent(*signal, since, 3000);
        EXPECT_GT(ended.silent, signalMs - kEarlyMs);
        EXPECT_LT(ended.playing, signalMs + 100.0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kStreamPath ? kStreamLine + kLostLine : kLostLine);
}

} // namespace
