// What the operator hears: the real program on a private X server, driven by
// keys through the X server, plays into a private PulseAudio null sink that
// is recorded. Every sound in the recording is matched against the program's
// own sound files and must be what the table below says each key makes:
// every digit of every announcement in order, one click per key, the signal
// at each trial that reaches the estimate, and nothing else (a sound at
// volume 0 is not heard). One run hears the digits alone, one the click and
// the signal alone, so that the digits never overlap what is matched.
//
// The program is stopped (SIGSTOP) for 300 ms while a sound plays, at the
// keys the table marks: the server plays each sound from its own memory, so
// the sound is still heard whole, and the announcement goes on in order
// once the program runs again. The program ends by Ctrl+Q in one run and by
// SIGTERM in the other, and leaves no sound in the server either way.
//
// The same runs go against PipeWire's PulseAudio server
// (QUORVEL_TEST_SOUND_SERVER=pipewire) and on the program's own stream
// (QUORVEL_SOUND_PATH=stream), which cannot survive a stop and gets none.
//
// Nothing is excused: a key passes only with every sound it should make
// found whole, in order, and nothing else, its first sound within 300 ms of
// the key as sent to the X server. That time is on the recording's own
// clock (the null sink's samples at its real-time rate), which a recorder
// or a disk that falls behind does not move. When the test itself was late
// (the recorder lost samples, a key took long to type, the program was held
// stopped far longer than planned), a recording with anything wrong in it
// is not judged: the whole run is made again from a fresh sound server and
// a fresh program, saying why. Otherwise what is wrong is the program's: a
// sound it garbles, cuts, leaves out or plays late fails at once, and so
// does a stream of its own that ran dry (an underrun noted by the server);
// the failure shows, key by key, when the server began and ended each sound.

#include "tests/support/main_window.h"
#include "tests/support/main_window_screen.h"
#include "tests/support/private_pulse.h"
#include "tests/support/real_desktop.h"
#include "tests/support/sound_match.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <csignal>

namespace {

using namespace quorvel::test;

// The run: Adaptive PEST from 78 with a step of 3 and a difference threshold
// of 1.5, and these keys (y success: down by the step; n failure: up). The
// next output of each key, worked out by hand from the step rule (R: the
// last trial whose response differs from the one before; the outputs are
// clamped to 1..100; the estimate is reached when the output moved by less
// than 1.5):
//
//  trial key  R  step                               output          moved
//   1    y    -  3 (first two trials)                78 - 3  =  75     3
//   2    n    2  3                                   75 + 3  =  78     3
//   3    n    2  3 (R = n-1: kept)                   78 + 3  =  81     3
//   4    n    2  6 (R = n-2, trial 1 not doubled)    81 + 6  =  87     6
//   5    n    2  12 (R < n-2: doubled)               87 + 12 =  99    12
//   6    n    2  24                                  99 + 24 -> 100    1  reached
//   7    n    2  48                                 100 + 48 -> 100    0  reached
//   8    n    2  96                                 100 + 96 -> 100    0  reached
//   9    y    9  48 (reversal: halved)              100 - 48 =  52    48
//  10    n   10  24 (reversal)                       52 + 24 =  76    24
//  11    y   11  12 (reversal)                       76 - 12 =  64    12
//  12    y   11  12 (R = n-1: kept)                  64 - 12 =  52    12
//  13    y   11  24 (R = n-2, trial 10 not doubled)  52 - 24 =  28    24
//  14    n   14  12 (reversal)                       28 + 12 =  40    12
//  15    y   15  6 (reversal)                        40 - 6  =  34     6
//  16    y   15  6 (R = n-1: kept)                   34 - 6  =  28     6
//  17    y   15  12 (R = n-2, trial 14 not doubled)  28 - 12 =  16    12
//  18    y   15  24 (R < n-2: doubled)               16 - 24 ->   1   15
//  19    n   19  12 (reversal)                        1 + 12 =  13    12
//
// Spoken: the tens and the units of each output, the hundreds only when it
// is 1. Together the outputs have every digit 0..9 in the units place and
// in the tens place, and 100.
const QStringList kPrefsStart = {QStringLiteral("78"), QStringLiteral("3"), QStringLiteral("1.5")};
struct Trial {
    const char* key;
    const char* spoken;  // the digits of the next output as heard
    bool reached;
    bool stop;  // the program is stopped while the key's first sound plays
};
constexpr Trial kTrials[] = {
    {"y", "75", false, false}, {"n", "78", false, true},  {"n", "81", false, false}, {"n", "87", false, false},
    {"n", "99", false, false}, {"n", "100", true, true},  {"n", "100", true, false},  {"n", "100", true, true},
    {"y", "52", false, false}, {"n", "76", false, false}, {"y", "64", false, false},  {"y", "52", false, false},
    {"y", "28", false, false}, {"n", "40", false, true},  {"y", "34", false, false},  {"y", "28", false, false},
    {"y", "16", false, false}, {"y", "01", false, false}, {"n", "13", false, false},
};
constexpr int kStopMs = 300;
// From a key sent to its first sound heard, at most; and from the end of a
// digit (or the moment a program stopped during it went on) to the next
// digit of the same number: everywhere else a digit follows the one before
// within a few milliseconds.
constexpr double kFirstSoundMs = 300.0;
constexpr double kNextDigitMs = 200.0;
// Quiet for this long after a key's sounds, they are over and the next key
// goes.
constexpr long long kQuietMs = 350;
constexpr double kKeySpacingMs = 700.0;
const bool kStreamPath = qEnvironmentVariable("QUORVEL_SOUND_PATH") == QStringLiteral("stream");

// Runs in a row with a dropout in each before the test gives up.
constexpr int kTries = 4;

struct Volumes {
    const char* name;
    int voice, signal, click;
    bool endByTerm;  // SIGTERM ends the program, else Ctrl+Q
};

// What a key is heard to make at these volumes: the click and the signal
// (started together) first, in name order, then the digits in order.
QStringList expectedSounds(const Volumes& v, const Trial& t)
{
    QStringList out;
    if (v.click > 0)
        out << QStringLiteral("Click");
    if (v.signal > 0 && t.reached)
        out << QStringLiteral("ding2");
    if (v.voice > 0)
        for (const char* d = t.spoken; *d; ++d)
            out << QStringLiteral("s") + QLatin1Char(*d);
    return out;
}

QStringList canonical(const QStringList& names)
{
    QStringList cues, digits;
    for (const QString& n : names)
        (n.size() == 2 && n.startsWith(QLatin1Char('s')) ? digits : cues) << n;
    cues.sort();
    return cues + digits;
}

// One run of the program from a fresh sound server, as recorded. A key is
// timed as it is sent to the X server, on the recording's own clock (the
// sink's samples), and the server's sounds on the same clock.
struct Recorded {
    std::vector<float> samples;
    std::vector<long long> keyAt;
    std::vector<ServerSound> served;  // on the monotonic clock
    qint64 startNs = 0;                // the recording's sample 0 on it
    double servedUncertaintyMs = 0.0;
    int underruns = 0, overruns = 0;
    int stops = 0;
    std::vector<qint64> resumedAt;  // the samples where a stopped program went on
    double recorderBehindMs = 0.0;  // the most the recorder's file was behind the sink at a key
    // The pages the program read from the disk (major faults) from each key
    // to the next: code or data it waited for, not sound.
    std::vector<long long> pagesRead;
    // Where the test itself was late, so that what it heard says nothing
    // of the program: a step of its own that took far longer than it
    // should. Such a run is not judged when anything is wrong in it.
    QStringList late;
};

// How long a step of the test's own may take before the run says nothing
// of the program: a key's press and release (X autorepeats a key held down
// 660 ms), a stop of the program longer than planned (the announcement then
// runs into the next key).
constexpr double kTapLateMs = 200.0;
constexpr double kStopLateMs = 150.0;

double ms(long long samples)
{
    return 1000.0 * double(samples) / PrivatePulseAudio::kRate;
}

double msBetween(qint64 fromNs, qint64 toNs)
{
    return double(toNs - fromNs) / 1e6;
}

class RealSound : public PrivateConfigTest, public ::testing::WithParamInterface<Volumes> {
protected:
    void SetUp() override
    {
        QStringList f = defaultPrefsFields();
        for (int i = 0; i < kPrefsStart.size(); ++i)
            f[i] = kPrefsStart[i];
        f[3] = QString::number(GetParam().voice);
        f[4] = QString::number(GetParam().signal);
        f[5] = QString::number(GetParam().click);
        writePrefsFile(configHome(), f);
        const QString resources = qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/Resources/");
        for (const char* name : {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "Click", "ding2"}) {
            refs.push_back(loadReferenceSound(resources + QString::fromLatin1(name), QString::fromLatin1(name),
                                              PrivatePulseAudio::kRate));
            ASSERT_FALSE(refs.back().samples.empty()) << name << " missing, or not at the sink's rate";
        }
    }

    void record(Recorded* out)
    {
        QString why;
        RecordedPulseAudio sound;
        ASSERT_TRUE(sound.start(&why)) << why.toStdString();
        PrivatePulseAudio& pulse = sound.pulse();
        SinkRecorder& recorder = sound.recorder();
        PrivateXServer x;
        ASSERT_TRUE(x.start(&why)) << why.toStdString();
        RealProgram program(x, configHome());
        pulse.addClientEnvironment(program.environment());
        ASSERT_TRUE(program.start(&why)) << why.toStdString();
        const unsigned long window = program.waitForWindow(QString::fromLatin1(kMainWindowTitle), 30000);
        ASSERT_NE(window, 0UL) << program.standardError().toStdString();
        Display* d = x.display();
        ASSERT_TRUE(pressStart(d, window, 10000)) << "Start did not run";
        // The history takes the focus and lets every key through.
        ASSERT_TRUE(clickInContent(d, window, kHistoryField, 5000));
        QThread::msleep(300);

        const int underrunsBefore = pulse.underruns();
        std::vector<qint64> keyNs, resumedNs;
        long long faults = majorFaults(program.pid());
        for (const Trial& t : kTrials) {
            const qint64 sent = monotonicNs();
            keyNs.push_back(sent);
            tapKey(d, QString::fromLatin1(t.key));
            out->recorderBehindMs = std::max(
                out->recorderBehindMs, ms(recorder.sampleAt(sent) - recorder.position()));
            if (const double ms = msBetween(sent, monotonicNs()); ms > kTapLateMs)
                out->late << QStringLiteral("key %1 took %2 ms to type").arg(keyNs.size()).arg(ms, 0, 'f', 1);
            // Once the key's first sound is heard, into the digit or the
            // signal (a click is over by then), the program stops.
            qint64 resumed = 0;
            const bool stop =
                t.stop && !kStreamPath && (GetParam().voice > 0 || (t.reached && GetParam().signal > 0));
            if (stop &&
                waitUntil([&] { return audible(recorder.samplesFrom(recorder.sampleAt(sent))); }, 1000)) {
                QThread::msleep(60);
                const qint64 stopped = monotonicNs();
                ::kill(pid_t(program.pid()), SIGSTOP);
                QThread::msleep(kStopMs);
                ::kill(pid_t(program.pid()), SIGCONT);
                resumed = monotonicNs();
                resumedNs.push_back(resumed);
                if (const double ms = msBetween(stopped, resumedNs.back()); ms > kStopMs + kStopLateMs)
                    out->late << QStringLiteral("the program was held stopped %1 ms at key %2, not %3 ms")
                                     .arg(ms, 0, 'f', 1)
                                     .arg(keyNs.size())
                                     .arg(kStopMs);
                ++out->stops;
            }
            // The next key once the key's sounds are over: heard for most
            // of their length (a late digit is then waited for and judged
            // as late), then quiet for longer than a digit may take to
            // follow the one before and than a program stopped may pause,
            // on what the recorder holds. At most as long as the
            // announcement (about 0.55 s a digit) or the signal would take
            // with time to spare. Never before the program takes keys
            // again: it holds every key for 31 ticks (517 ms) and answers
            // one typed meanwhile only then.
            const long long keySample = recorder.sampleAt(sent);
            const long long goneOn = resumed ? recorder.sampleAt(resumed) : keySample;
            long long expected = 0;
            for (const QString& name : expectedSounds(GetParam(), t))
                expected = name.startsWith(QLatin1Char('s')) ? expected + referenceLength(name)
                                                             : std::max(expected, referenceLength(name));
            waitUntil(
                [&] {
                    const std::vector<float> since = recorder.samplesFrom(keySample);
                    const auto loud = std::find_if(since.rbegin(), since.rend(),
                                                   [](float v) { return std::fabs(v) > 0.02f; });
                    const long long lastLoud = keySample + (long long)(since.rend() - loud) - 1;
                    const long long end = keySample + (long long)since.size();
                    return msBetween(sent, monotonicNs()) >= kKeySpacingMs && loud != since.rend() &&
                           lastLoud - keySample >= expected * 4 / 5 &&
                           end - std::max(lastLoud, goneOn) >= kQuietMs * PrivatePulseAudio::kRate / 1000;
                },
                (GetParam().voice > 0 ? 400 + 600 * int(std::strlen(t.spoken)) : 800) + (stop ? 100 : 0));
            const long long now = majorFaults(program.pid());
            out->pagesRead.push_back(now - faults);
            faults = now;
        }
        QThread::msleep(500);
        // Everything the sink played up to now is in the recording before
        // it ends, however far behind the recorder was.
        if (!recorder.catchUp(monotonicNs(), 10000))
            out->late << QStringLiteral("the recorder was still behind the sink 10 s after the last sound");
        out->samples = recorder.stop();
        // Keys are placed on the recording by its clock: where the sound
        // server lost time or sent samples early, nothing is placed right.
        if (const QString fault = recorder.clockFault(); !fault.isEmpty())
            out->late << fault;
        for (const qint64 ns : keyNs)
            out->keyAt.push_back(recorder.sampleAt(ns));
        for (const qint64 ns : resumedNs)
            out->resumedAt.push_back(recorder.sampleAt(ns));
        out->underruns = pulse.underruns() - underrunsBefore;
        out->overruns = recorder.overruns();
        out->served = pulse.serverSounds();
        out->startNs = recorder.nsAt(0);
        out->servedUncertaintyMs = pulse.logUncertaintyMs();
        if (GetParam().endByTerm)
            ::kill(pid_t(program.pid()), SIGTERM);
        else
            tapKey(d, QStringLiteral("ctrl+q"));
        int exitCode = -1;
        EXPECT_TRUE(program.waitForExit(10000, &exitCode));
        EXPECT_EQ(exitCode, 0);
        // On the stream, the one line that says why it plays.
        const QByteArray said = program.standardError();
        if (kStreamPath)
            EXPECT_TRUE(said.startsWith("Quorvel: QUORVEL_SOUND_PATH asks for the stream;") && said.count('\n') == 1)
                << said.toStdString();
        else
            EXPECT_EQ(said, QByteArray()) << "nothing of the audio libraries reaches the terminal";
        EXPECT_EQ(pulse.samples().join(QLatin1Char(' ')).toStdString(), "")
            << "the program's sounds are left in the server";
    }

    // Field 12 of a process's stat: its major page faults so far.
    static long long majorFaults(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2).split(' ').value(9).toLongLong();
    }

    static bool audible(const std::vector<float>& samples)
    {
        return std::any_of(samples.begin(), samples.end(), [](float v) { return std::fabs(v) > 0.02f; });
    }


    // Where the time went for a key: when it was sent, when the server
    // began each of its sounds and ended the one before, and when each was
    // heard, in ms on the recording's clock.
    static QString timeline(const Recorded& run, std::size_t key, const QStringList& heard)
    {
        const auto ms = [&](qint64 ns) { return msBetween(run.startNs, ns); };
        const qint64 sentNs = run.startNs + run.keyAt[key] * 1'000'000'000 / PrivatePulseAudio::kRate;
        const qint64 nextNs = key + 1 < run.keyAt.size()
                                  ? run.startNs + run.keyAt[key + 1] * 1'000'000'000 / PrivatePulseAudio::kRate
                                  : std::numeric_limits<qint64>::max();
        QStringList lines{QStringLiteral("  key %1 (%2) sent at %3 ms")
                              .arg(key + 1)
                              .arg(QString::fromLatin1(kTrials[key].key))
                              .arg(ms(sentNs), 0, 'f', 1)};
        // The server's times are good to a few ms: a sound begun up to that
        // much before the key is taken as the key's.
        const auto slack = qint64(run.servedUncertaintyMs * 1e6);
        const ServerSound* before = nullptr;
        for (const ServerSound& s : run.served) {
            if (s.createdNs < sentNs - slack) {
                before = &s;
                continue;
            }
            if (s.createdNs >= nextNs - slack)
                break;
            QString line = QStringLiteral("    the server began %1 at %2 ms").arg(s.name).arg(ms(s.createdNs), 0, 'f', 1);
            if (before)
                line += before->freedNs < 0 ? QStringLiteral(", the one before (%1) not ended").arg(before->name)
                                            : QStringLiteral(", the one before (%1) ended at %2 ms")
                                                  .arg(before->name)
                                                  .arg(ms(before->freedNs), 0, 'f', 1);
            lines << line;
            before = &s;
        }
        lines << QStringLiteral("    heard: %1").arg(heard.isEmpty() ? QStringLiteral("nothing") : heard.join(QStringLiteral(", ")));
        if (key < run.pagesRead.size() && run.pagesRead[key] > 0)
            lines << QStringLiteral("    the program read %1 pages from the disk (major faults) meanwhile")
                         .arg(run.pagesRead[key]);
        return lines.join(QLatin1Char('\n'));
    }

    // The strict verdict on a recording: what is wrong with it, key by key,
    // and a summary line.
    QStringList judge(const Recorded& run, QString* summary)
    {
        QStringList wrong;
        const std::vector<HeardSound> heard = SoundMatcher(refs, PrivatePulseAudio::kRate).find(run.samples);
        // Each sound belongs to the last key sent before it was heard.
        const auto keyOf = [&](long long sample) -> long long {
            return (long long)(std::upper_bound(run.keyAt.begin(), run.keyAt.end(), sample) - run.keyAt.begin()) - 1;
        };
        const std::size_t keys = std::size(kTrials);
        std::vector<QStringList> got(keys), shown(keys);
        std::vector<double> latencyMs, firstMs(keys, -1.0);
        for (const HeardSound& h : heard) {
            const long long k = keyOf(h.onset);
            if (k < 0) {
                wrong << QStringLiteral("%1 heard %2 ms before the first key").arg(h.name).arg(ms(run.keyAt.front() - h.onset));
                continue;
            }
            const auto key = std::size_t(k);
            if (got[key].isEmpty() && h.name != QStringLiteral("gap")) {
                firstMs[key] = ms(h.onset - run.keyAt[key]);
                latencyMs.push_back(firstMs[key]);
            }
            got[key] << h.name;
            shown[key] << (h.name == QStringLiteral("gap")
                               ? QStringLiteral("silence of %1 ms inside a sound").arg(ms(h.start - h.onset), 0, 'f', 1)
                               : QStringLiteral("%1 (%2 at %3 ms)")
                                     .arg(h.name)
                                     .arg(h.score, 0, 'f', 2)
                                     .arg(ms(h.onset - run.keyAt[key]), 0, 'f', 1));
        }
        // The pace inside a number: each digit begins soon after the one
        // before ended.
        std::vector<const HeardSound*> lastDigit(keys, nullptr);
        std::vector<bool> slow(keys, false);
        double worstGapMs = 0.0;
        for (const HeardSound& h : heard) {
            const long long k = keyOf(h.onset);
            if (k < 0 || h.name.size() != 2 || !h.name.startsWith(QLatin1Char('s')))
                continue;
            const auto key = std::size_t(k);
            if (const HeardSound* before = lastDigit[key]) {
                long long free = before->start + referenceLength(before->name);
                for (const qint64 resumed : run.resumedAt)
                    if (resumed > before->start && resumed > free && resumed < h.start)
                        free = resumed;
                const double gap = ms(h.start - free);
                worstGapMs = std::max(worstGapMs, gap);
                if (gap > kNextDigitMs) {
                    wrong << QStringLiteral("key %1 (%2): %3 began %4 ms after %5 ended (bound %6 ms)")
                                 .arg(key + 1)
                                 .arg(QString::fromLatin1(kTrials[key].key), h.name)
                                 .arg(gap, 0, 'f', 1)
                                 .arg(before->name)
                                 .arg(kNextDigitMs, 0, 'f', 0);
                    slow[key] = true;
                }
            }
            lastDigit[key] = &h;
        }
        int digits = 0, signals = 0;
        QStringList where;
        for (std::size_t k = 0; k < keys; ++k) {
            const QStringList expected = expectedSounds(GetParam(), kTrials[k]);
            digits += int(expected.size()) - int(expected.count(QStringLiteral("Click"))) -
                      int(expected.count(QStringLiteral("ding2")));
            signals += int(expected.count(QStringLiteral("ding2")));
            // Unknown sounds and silences inside sounds never match a list
            // of sound names, so they fail the key.
            const bool missed = canonical(got[k]) != expected;
            if (missed)
                wrong << QStringLiteral("key %1 (%2): expected %3, heard %4")
                             .arg(k + 1)
                             .arg(QString::fromLatin1(kTrials[k].key), expected.join(QLatin1Char(' ')),
                                  shown[k].isEmpty() ? QStringLiteral("nothing") : shown[k].join(QStringLiteral(", ")));
            // The first sound of each key comes at once, the very first one too.
            if (firstMs[k] >= kFirstSoundMs)
                wrong << QStringLiteral("key %1 (%2): a first sound %3 ms after its key (bound %4 ms)")
                             .arg(k + 1)
                             .arg(QString::fromLatin1(kTrials[k].key))
                             .arg(firstMs[k], 0, 'f', 1)
                             .arg(kFirstSoundMs, 0, 'f', 0);
            if (missed || slow[k] || firstMs[k] >= kFirstSoundMs)
                where << timeline(run, k, shown[k]);
        }
        if (!where.isEmpty())
            wrong << QStringLiteral("where the time went (the server's times good to %1 ms):\n%2")
                         .arg(run.servedUncertaintyMs, 0, 'f', 1)
                         .arg(where.join(QLatin1Char('\n')));
        std::sort(latencyMs.begin(), latencyMs.end());
        if (latencyMs.empty())
            return wrong << QStringLiteral("nothing heard");
        *summary = QStringLiteral("%1: %2 keys, %3 digits, %4 signals, %5 stops of %6 ms; key to first sound: "
                                  "median %7 ms, worst %8 ms; digit to digit: worst %9 ms; the recorder's file "
                                  "up to %10 ms behind the sink at a key")
                       .arg(QString::fromLatin1(GetParam().name))
                       .arg(keys)
                       .arg(digits)
                       .arg(signals)
                       .arg(run.stops)
                       .arg(kStopMs)
                       .arg(latencyMs[latencyMs.size() / 2], 0, 'f', 1)
                       .arg(latencyMs.back(), 0, 'f', 1)
                       .arg(worstGapMs, 0, 'f', 1)
                       .arg(run.recorderBehindMs, 0, 'f', 1);
        return wrong;
    }

    long long referenceLength(const QString& name) const
    {
        for (const ReferenceSound& r : refs)
            if (r.name == name)
                return (long long)r.samples.size();
        return 0;
    }

    void keep(const Recorded& run)
    {
        QFile dump(QDir::temp().filePath(
            QStringLiteral("quorvel-recording-%1.f32").arg(QString::fromLatin1(GetParam().name))));
        if (dump.open(QIODevice::WriteOnly))
            dump.write(reinterpret_cast<const char*>(run.samples.data()), qint64(run.samples.size() * sizeof(float)));
        std::printf("recording (32-bit float, mono, %d Hz) kept in %s\n", PrivatePulseAudio::kRate,
                    qPrintable(dump.fileName()));
    }

    std::vector<ReferenceSound> refs;
};

TEST_P(RealSound, EverySoundOfARunIsHeardWholeAndInOrder)
{
    QStringList tries;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        Recorded run;
        ASSERT_NO_FATAL_FAILURE(record(&run));
        QString summary;
        const QStringList wrong = judge(run, &summary);
        if (wrong.isEmpty()) {
            // Every sound found whole where it belongs and nothing else: any
            // dropout noted fell in a silence.
            std::printf("%s; judged at try %d; %d underruns, %d overruns noted, none inside a sound\n",
                        qPrintable(summary), attempt, run.underruns, run.overruns);
            return;
        }
        // Where the test itself was late, what is wrong says nothing of the
        // program: the run is made again.
        QStringList late = run.late;
        if (run.overruns > 0)
            late << QStringLiteral("the recorder lost samples %1 times (overruns)").arg(run.overruns);
        if (late.isEmpty()) {
            // The recorder got all the sink played and the test kept its
            // pace: what is wrong is the program's, a stream of its own that
            // ran dry included.
            keep(run);
            FAIL() << summary.toStdString() << "\n"
                   << run.underruns << " underruns of the program's own stream noted by the server\n"
                   << wrong.join(QLatin1Char('\n')).toStdString();
        }
        tries << QStringLiteral("try %1: not judged, as the test was late: %2 (%3 underruns); wrong:\n  %4")
                     .arg(attempt)
                     .arg(late.join(QStringLiteral("; ")))
                     .arg(run.underruns)
                     .arg(wrong.join(QStringLiteral("\n  ")));
        std::printf("%s; run again\n", qPrintable(tries.back()));
    }
    FAIL() << "the machine was too busy to judge: the test itself was late in each of " << kTries
           << " tries, and each recording had something wrong\n"
           << tries.join(QLatin1Char('\n')).toStdString();
}

// The digits at full voice with the cues off; the click and the signal with
// the voice off. The click and the signal start together at the estimate:
// at these volumes they never sum past full scale, where the output's
// limiter would bend them.
const Volumes kRuns[] = {{"Digits", 100, 0, 0, false}, {"ClickAndSignal", 0, 60, 60, true}};
INSTANTIATE_TEST_SUITE_P(, RealSound, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<Volumes>& info) { return std::string(info.param.name); });

} // namespace
