// The device backend on a real output device, a private sound server
// (PulseAudio, or PipeWire's PulseAudio server with
// QUORVEL_TEST_SOUND_SERVER=pipewire), by either path: the server's sample
// cache (as the program runs), and the stream of the program's own
// (QUORVEL_SOUND_PATH=stream: ctest runs this file so too). A sound plays for its length from Play, sounds
// overlap, a second Play starts a sound over, the volume is the level heard
// in the recorded output, and a sound server that goes away in the middle
// of a sound never holds a caller that waits for it: the sounds go on
// silently for their length, and standard error says so once; a server
// that answers again on the same socket is connected to at the next Play
// and plays again. The cache path streams nothing and leaves nothing in the
// server, and takes no sound of another program that still runs, whatever
// its process namespace; the stream keeps enough sound ahead of the server
// to last out a busy moment.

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
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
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

bool audible(const std::vector<float>& samples)
{
    return std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 0.05f; });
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
    "Quorvel: QUORVEL_SOUND_PATH asks for the stream; the cue sounds and the spoken digits play through a stream of "
    "the program's own, which a busy machine can cut.\n";
const std::string kBackLine =
    "Quorvel: the sound server answers again; the cue sounds and the spoken digits are heard again.\n";
const std::string kLostLine = "Quorvel: the sound device was lost; the cue sounds and the spoken digits are silent.\n";

// The token a client of the server carries in its properties, found by its
// process id: the program's samples are "quorvel-TOKEN-N-file".
QString tokenOf(const PrivatePulseAudio& pulse, qint64 pid)
{
    // One block of properties a client, in any order.
    const QString output = QString::fromUtf8(pulse.pactl({QStringLiteral("list"), QStringLiteral("clients")}));
    for (const QString& client : output.split(QStringLiteral("Client #"))) {
        if (!client.contains(QStringLiteral("application.process.id = \"%1\"").arg(pid)))
            continue;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("quorvel\\.token = \"([^\"]*)\"")).match(client);
        if (m.hasMatch())
            return m.captured(1);
    }
    return {};
}

// The sink inputs the server plays now, by index: the test server's own
// (PipeWire's silent stream) included.
QStringList sinkInputs(const PrivatePulseAudio& pulse)
{
    QStringList out;
    for (const QByteArray& line :
         pulse.pactl({QStringLiteral("list"), QStringLiteral("sink-inputs"), QStringLiteral("short")}).split('\n'))
        if (!line.trimmed().isEmpty())
            out << QString::fromUtf8(line.split('\t').value(0));
    return out;
}

// The sounds the server plays now, besides those it played at `before`.
QStringList playingInServer(const PrivatePulseAudio& pulse, const QStringList& before)
{
    QStringList out = sinkInputs(pulse);
    for (const QString& index : before)
        out.removeAll(index);
    return out;
}

// The samples of the client with this token.
qsizetype samplesOf(const PrivatePulseAudio& pulse, const QString& token)
{
    if (token.isEmpty())
        return -1;
    return pulse.samples().filter(QRegularExpression(QStringLiteral("^quorvel-") + token + QLatin1Char('-'))).size();
}

// Waits, serving the event loop, until `done` holds; false after `ms`.
bool eventually(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

const QString kServerTrace = QString::fromLatin1(quorvel::test::soundServerName(quorvel::test::soundServerFromEnvironment()));

TEST(SoundDevice, PlaysOverlapsRestartsAndSurvivesTheServerGoingAway)
{
    SCOPED_TRACE(kStreamPath ? "stream path" : "sample cache path");
    SCOPED_TRACE(kServerTrace.toStdString());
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

    // Anybody else's sample stays.
    if (!kStreamPath)
        pulse.pactl({QStringLiteral("upload-sample"), resource("Click"), QStringLiteral("bell-window-system")});

    testing::internal::CaptureStderr();
    const std::shared_ptr<fw::Sound> digit = fw::openDeviceSound(resource("s0"));
    const std::shared_ptr<fw::Sound> signal = fw::openDeviceSound(resource("ding2"));
    ASSERT_NE(digit, nullptr);
    ASSERT_NE(signal, nullptr);
    // Connected without waiting on the server: ready a moment later.
    ASSERT_TRUE(eventually([] { return fw::soundDeviceAvailable(); }));
    const QString token = tokenOf(pulse, QCoreApplication::applicationPid());
    const QStringList baseline = sinkInputs(pulse);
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
        ASSERT_FALSE(token.isEmpty()) << "the program's connection carries no token";
        EXPECT_TRUE(eventually([&] { return samplesOf(pulse, token) == 2; }))
            << pulse.samples().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(pulse.samples().contains(QStringLiteral("bell-window-system")));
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
    // The program's event loop runs meanwhile, as it does between two keys.
    digit->setVolume(0);
    digit->Play();
    QTest::qWait(200);
    QElapsedTimer again;
    again.start();
    digit->Play();
    if (!kStreamPath) {
        QTest::qWait(30);
        EXPECT_EQ(playingInServer(pulse, baseline).size(), 1) << "the first play still goes on beside the second";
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
        EXPECT_TRUE(eventually([&] { return samplesOf(pulse, token) == 3; }));
        click.reset();
        EXPECT_TRUE(eventually([&] { return samplesOf(pulse, token) == 2; })) << "the click's sample is removed with it";
    }

    // The server says when a sound has ended, not its length: one that the
    // server ends early (here its sink is suspended, which ends the sounds
    // PulseAudio's cache plays; PipeWire's server plays on through a
    // suspension, and its client has no way to end another's sound) is over
    // at once.
    if (!kStreamPath && pulse.kind() == quorvel::test::SoundServerKind::PulseAudio) {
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
    std::string said = kStreamPath ? kStreamLine + kLostLine : kLostLine;

    // The server answers again on the same socket (restarted): the next Play
    // connects again, gives the server the sounds again and is heard.
    if (!kStreamPath) {
        ASSERT_TRUE(pulse.restart(&why)) << why.toStdString();
        SinkRecorder again(pulse);
        ASSERT_TRUE(again.start(&why)) << why.toStdString();
        const qint64 from = again.position();
        digit->Play();
        EXPECT_TRUE(eventually([&] { return audible(again.samplesFrom(from)); }, 3000))
            << "not heard after the server came back";
        EXPECT_TRUE(eventually([&] { return !digit->IsPlaying(); }, 3000));
        EXPECT_EQ(samplesOf(pulse, tokenOf(pulse, QCoreApplication::applicationPid())), 2);
        said += kBackLine;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
}

// Another program of ours on the same server, in a process namespace of its
// own (as in a container: its process ids mean nothing here): its sounds
// stay while it runs, whoever connects; once it has gone (killed, so it took
// nothing out itself), the next program to connect removes them. Run by
// the test below as that other program.
TEST(SoundPeer, HoldsItsSoundsUntilKilled)
{
    if (!qEnvironmentVariableIsSet("QUORVEL_TEST_SOUND_PEER"))
        GTEST_SKIP() << "run by SoundDevice.APeersSoundsStayWhileItRuns as its peer";
    const std::shared_ptr<fw::Sound> digit = fw::openDeviceSound(resource("s0"));
    const std::shared_ptr<fw::Sound> click = fw::openDeviceSound(resource("Click"));
    ASSERT_TRUE(digit && click);
    ASSERT_TRUE(eventually([] { return fw::soundDeviceAvailable(); }, 10000));
    // Played, each is in the server.
    for (fw::Sound* s : {digit.get(), click.get()}) {
        s->setVolume(0);
        s->Play();
        ASSERT_TRUE(eventually([&] { return !s->IsPlaying(); }, 10000));
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;)
        QTest::qWait(100);
}

TEST(SoundDevice, APeersSoundsStayWhileItRuns)
{
    if (kStreamPath)
        GTEST_SKIP() << "the stream keeps nothing in the server";
    SCOPED_TRACE(kServerTrace.toStdString());
    QString why;
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.start(&why)) << why.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    pulse.addClientEnvironment(env);
    for (const QString& name : {QStringLiteral("PULSE_SERVER"), QStringLiteral("XDG_RUNTIME_DIR")})
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    env.insert(QStringLiteral("QUORVEL_TEST_SOUND_PEER"), QStringLiteral("1"));
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList peerArguments = {QStringLiteral("--gtest_filter=SoundPeer.*")};

    // The peers' samples: the ours-looking names that were not there before.
    const auto quorvelSamples = [&] {
        return pulse.samples().filter(QRegularExpression(QStringLiteral("^quorvel-[0-9a-f]{16}-")));
    };
    const auto startPeer = [&](QProcess& peer, bool ownNamespace) {
        peer.setProcessEnvironment(env);
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (ownNamespace)
            peer.start(QStringLiteral("unshare"), QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"),
                                                               QStringLiteral("--mount-proc"), QStringLiteral("--kill-child"),
                                                               self} + peerArguments);
        else
            peer.start(self, peerArguments);
        return peer.waitForStarted(5000) && eventually([&] { return peer.readAllStandardOutput().contains("ready"); }, 20000);
    };

    // A sample left by a client that has gone (the token no client carries),
    // and one of somebody else's.
    const QString gone = QStringLiteral("quorvel-0123456789abcdef-1-s0");
    pulse.pactl({QStringLiteral("upload-sample"), resource("Click"), gone});
    pulse.pactl({QStringLiteral("upload-sample"), resource("Click"), QStringLiteral("bell-window-system")});

    QProcess contained;
    ASSERT_TRUE(startPeer(contained, true)) << "the peer in a namespace of its own did not get ready (unshare)";
    // Its own process id, as the server has it, is no process of ours.
    QStringList peerSamples = quorvelSamples();
    peerSamples.removeAll(gone);
    ASSERT_EQ(peerSamples.size(), 2) << quorvelSamples().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(pulse.samples().contains(gone)) << "the peer's start left a gone client's sample";

    // This process connects (again) and plays: the peer's sounds stay.
    pulse.pactl({QStringLiteral("upload-sample"), resource("Click"), gone});
    const std::shared_ptr<fw::Sound> digit = fw::openDeviceSound(resource("s0"));
    ASSERT_NE(digit, nullptr);
    digit->setVolume(0);
    digit->Play();
    ASSERT_TRUE(eventually([&] { return !digit->IsPlaying(); }, 10000));
    const QString token = tokenOf(pulse, QCoreApplication::applicationPid());
    ASSERT_TRUE(eventually([&] { return samplesOf(pulse, token) == 1; }));
    EXPECT_TRUE(eventually([&] { return !pulse.samples().contains(gone); })) << "a gone client's sample stays";
    for (const QString& name : peerSamples)
        EXPECT_TRUE(pulse.samples().contains(name)) << "a running peer's sample was taken: " << name.toStdString();
    EXPECT_TRUE(pulse.samples().contains(QStringLiteral("bell-window-system")));

    // The peer is killed (its samples stay behind); the next program to
    // connect takes them out, and leaves ours.
    contained.kill();
    contained.waitForFinished(5000);
    EXPECT_TRUE(eventually([&] { return pulse.pactl({QStringLiteral("list"), QStringLiteral("clients")}).count("quorvel.token") == 1; }))
        << "the peer's connection stayed";
    for (const QString& name : peerSamples)
        EXPECT_TRUE(pulse.samples().contains(name)) << "gone already: " << name.toStdString();
    QProcess next;
    ASSERT_TRUE(startPeer(next, false));
    for (const QString& name : peerSamples)
        EXPECT_FALSE(pulse.samples().contains(name)) << "a gone peer's sample stays: " << name.toStdString();
    EXPECT_EQ(samplesOf(pulse, token), 1) << "the next program took a running program's sample";
    next.kill();
    next.waitForFinished(5000);
}

} // namespace
