#pragma once

// A PulseAudio daemon of the test's own, with one null sink whose monitor a
// recorder writes to a file, so a test hears what a real program played.
//
// The daemon runs as a user daemon (also as root) with its own runtime and
// home folders, no default script and no idle exit; clients reach it only
// through serverAddress(). Its folders, its log and the recording are kept
// in memory where the system allows, so that a busy disk holds up neither
// the daemon nor the recorder. It is stopped on destruction.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::test {

// The monotonic clock in nanoseconds: the one the sound server's own times
// are on too.
qint64 monotonicNs();

// A sound the server played: its stream (a sink input) created and freed,
// on the monotonic clock (-1: not seen); `name` is the sample's for a sound
// from the cache.
struct ServerSound {
    int index = -1;
    QString name;
    qint64 createdNs = -1, freedNs = -1;
};
class PrivatePipeWire;

// Which PulseAudio server: PulseAudio itself, or PipeWire's (Debian 12's
// desktop default). The tests of the sound run against either; ctest runs
// them once more with QUORVEL_TEST_SOUND_SERVER=pipewire.
enum class SoundServerKind { PulseAudio, PipeWire };
SoundServerKind soundServerFromEnvironment();
const char* soundServerName(SoundServerKind kind);

class PrivatePulseAudio {
public:
    // The sink's format: what the recorder asks for too.
    static constexpr int kRate = 44100;

    explicit PrivatePulseAudio(SoundServerKind kind = soundServerFromEnvironment());
    ~PrivatePulseAudio();
    PrivatePulseAudio(const PrivatePulseAudio&) = delete;
    PrivatePulseAudio& operator=(const PrivatePulseAudio&) = delete;

    // Starts the daemon and waits until it answers; false with the reason.
    bool start(QString* why);
    // Stops it at once (a sound server that goes away under a client).
    void kill();
    // Starts it again on the same socket, after kill(); false with the reason.
    bool restart(QString* why);
    SoundServerKind kind() const { return m_kind; }
    // The process of the PulseAudio server (pipewire-pulse for PipeWire).
    qint64 serverPid() const;
    // For PULSE_SERVER.
    QString serverAddress() const;
    QString sinkName() const { return QStringLiteral("quorvel_test"); }
    // What a client of this daemon needs in its environment: the server, and
    // a runtime folder of its own so nothing lands in the user's.
    void addClientEnvironment(QProcessEnvironment& env) const;
    QByteArray log();
    // Runs pactl against the daemon; its standard output.
    QByteArray pactl(const QStringList& arguments) const;
    // The names of the samples the daemon keeps in its cache.
    QStringList samples() const;
    // The underruns of playback streams the daemon has noted so far: each is
    // a moment where a client fell behind and the sink played something
    // other than what it was sent (silence, or a slip when it caught up).
    int underruns() const;
    // The buffer each playback stream got, in ms, in the order they
    // connected: the sound a client has sent ahead of the sink, as the
    // server settled it.
    std::vector<double> playbackBuffersMs() const;
    // Every sound the server has played so far, in the order it began,
    // from its log; its times are good to a few milliseconds (logUncertaintyMs).
    std::vector<ServerSound> serverSounds() const;
    double logUncertaintyMs() const { return double(m_logOriginHiNs - m_logOriginLoNs) / 2e6; }

private:
    void anchorLog();
    // Where the log's times start on the monotonic clock: somewhere between
    // the two, found from clients whose connection the log notes.
    qint64 m_logOriginLoNs = 0, m_logOriginHiNs = 0;
    bool startDaemon(QString* why);

    SoundServerKind m_kind;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    std::unique_ptr<PrivatePipeWire> m_pipewire;
};

// Records the sink's monitor as raw 16-bit mono samples into a file.
class SinkRecorder {
public:
    explicit SinkRecorder(const PrivatePulseAudio& pulse);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    bool start(QString* why);
    // Samples written to the recording so far. The recorder, and the disk
    // under it, may be behind the sink by any time: this is no clock.
    qint64 position() const;
    // The recording's clock: the sample the sink played at a moment of the
    // monotonic clock, and back. The null sink plays at its real-time rate
    // from the recording's first sample on, so this holds however late the
    // recorder writes. A sound is placed on it no sooner than it played, and
    // no more than the sink's few milliseconds of latency later. It fails
    // where the recorder lost samples (overruns), and where the sink lost
    // time or sent samples ahead of it: clockFault() tells.
    qint64 sampleAt(qint64 ns) const;
    qint64 nsAt(qint64 sample) const;
    // Waits until the recording holds what the sink played up to `ns`;
    // false when the recorder is still behind after timeoutMs.
    bool catchUp(qint64 ns, int timeoutMs) const;
    // The samples recorded from `from` on, so far, in -1..1.
    std::vector<float> samplesFrom(qint64 from) const;
    // Stops recording and gives the samples in -1..1.
    std::vector<float> stop();
    // The overruns the recorder was told of: samples of the sink that never
    // reached the recording.
    int overruns() const;
    // Why the recording's clock cannot be trusted for what was recorded so
    // far, or empty: the samples ran behind it (the sound server lost time,
    // so later sounds would be placed too early) or ahead of it (sounds would
    // be placed too late) by more than kClockSlipMs.
    QString clockFault() const;

    // What the recorder asks for: the sink mixes this far ahead.
    static constexpr int kLatencyMs = 5;
    // The clock is read from the samples that came after the first
    // kSettleMs of the recording: PipeWire hands on a first block, then
    // stalls while it takes the new stream in, and the samples run behind
    // that block's clock for good.
    static constexpr int kSettleMs = 300;
    static constexpr int kClockSlipMs = 5;
    // The most the sink's samples may run off the monotonic clock's rate:
    // a whole sample gained on each of its 5-ms blocks is under 5 ms a
    // second; PulseAudio's null sink gains about 0.2.
    static constexpr double kMaxDrift = 0.005;

private:
    void watch();
    // The moment of sample 0, as it moves (start(t) = startNs + slope * (t - atNs)).
    struct Line {
        qint64 atNs, startNs;
        double slope;
        qint64 startAt(qint64 ns) const;
    };
    Line line() const;

    const PrivatePulseAudio& m_pulse;
    QTemporaryDir m_dir;
    QProcess m_recorder;
    // The moment of sample 0, from the recording's size read every
    // millisecond: no sample is written before the sink mixed it, so the
    // earliest (moment - samples / rate) of a stretch once the stream
    // settled is the closest. Every such reading is kept (a few hundred kB a
    // minute): the clock is drawn through them, and they tell whether it
    // held.
    mutable std::mutex m_startLock;
    qint64 m_startNs = -1;
    qint64 m_firstDataNs = -1;
    std::vector<std::pair<qint64, qint64>> m_readings;  // (moment, moment - samples / rate)
    qint64 m_aheadNs = 0;
    std::atomic<bool> m_watching{false};
    std::thread m_watcher;
};

// A private PulseAudio whose sink is recorded from the start: what a sound
// test listens through. The listener also keeps the null sink working in
// short blocks, as a sound card's does; alone, it takes in sound two seconds
// at a time.
class RecordedPulseAudio {
public:
    explicit RecordedPulseAudio(SoundServerKind kind = soundServerFromEnvironment());
    // Starts the daemon, then the recorder; false with the reason.
    bool start(QString* why);
    PrivatePulseAudio& pulse() { return m_pulse; }
    SinkRecorder& recorder() { return m_recorder; }

private:
    PrivatePulseAudio m_pulse;
    SinkRecorder m_recorder;  // stops before the daemon
};

} // namespace quorvel::test
