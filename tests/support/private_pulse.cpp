#include "tests/support/private_pulse.h"

#include "tests/support/private_pipewire.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

namespace quorvel::test {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

namespace {

// A folder in memory (/dev/shm) where the system has one, else in the
// temporary folder. The daemon writes its log from the thread that serves
// its clients, and the recorder its samples: on a disk still busy with a
// build, a write can wait for a second, and the daemon would meanwhile
// start and end no sound, while its mixing thread plays on without a gap.
QString memoryFolder(const char* name)
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral("-XXXXXX");
}

// "(  12.345|   0.001) " at the head of a log line: seconds since the log's
// first line, to the millisecond; -1 without it.
qint64 logTimeNs(const QByteArray& line)
{
    if (!line.startsWith('('))
        return -1;
    bool ok = false;
    const double s = line.mid(1, line.indexOf('|') - 1).trimmed().toDouble(&ok);
    return ok ? qint64(s * 1e9) : -1;
}

QList<QByteArray> logLinesWith(const QString& path, const QByteArray& what)
{
    QList<QByteArray> out;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.contains(what))
                out << line;
    return out;
}

QString socketPath(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("native"));
}

int countInFile(const QString& path, const QByteArray& what)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count(what));
}

} // namespace

SoundServerKind soundServerFromEnvironment()
{
    return qEnvironmentVariable("QUORVEL_TEST_SOUND_SERVER") == QStringLiteral("pipewire") ? SoundServerKind::PipeWire
                                                                                          : SoundServerKind::PulseAudio;
}

const char* soundServerName(SoundServerKind kind)
{
    return kind == SoundServerKind::PipeWire ? "PipeWire's PulseAudio server" : "PulseAudio";
}

PrivatePulseAudio::PrivatePulseAudio(SoundServerKind kind) : m_kind(kind), m_dir(memoryFolder("quorvel-pulse")) {}

PrivatePulseAudio::~PrivatePulseAudio()
{
    m_pipewire.reset();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

QString PrivatePulseAudio::serverAddress() const
{
    return QStringLiteral("unix:") + socketPath(m_dir);
}

void PrivatePulseAudio::addClientEnvironment(QProcessEnvironment& env) const
{
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("client-runtime")));
}

bool PrivatePulseAudio::start(QString* why)
{
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no temporary folder for PulseAudio");
        return false;
    }
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    for (const QString& d : {runtime, home, m_dir.filePath(QStringLiteral("client-runtime"))}) {
        QDir().mkpath(d);
        QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    if (m_kind == SoundServerKind::PipeWire) {
        m_pipewire = std::make_unique<PrivatePipeWire>(m_dir.path(), socketPath(m_dir), sinkName(), kRate);
        return m_pipewire->start(why);
    }
    return startDaemon(why);
}

bool PrivatePulseAudio::startDaemon(QString* why)
{
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PULSE_SERVER", "PULSE_RUNTIME_PATH",
                             "PULSE_STATE_PATH", "PULSE_CONFIG_PATH"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // A user daemon, also as root: no system mode, no default script, no
    // exit when idle, no pid file; one null sink and one socket of its own.
    // Real-time scheduling where allowed, as a desktop's daemon has.
    m_logOriginLoNs = monotonicNs();
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--realtime=yes"), QStringLiteral("--high-priority=yes"),
                    // Debug level for the underrun notes of the native protocol.
                    QStringLiteral("--log-target=file:") + m_dir.filePath(QStringLiteral("daemon.log")),
                    QStringLiteral("--log-level=debug"), QStringLiteral("--log-time=1"),
                    // No rewinds: a sound that starts while the sink has
                    // already mixed ahead makes it mix that stretch again,
                    // and the monitor then records the first mix of it in
                    // place of the second, garbling the sound's first
                    // block. Without rewinds the sound starts after what
                    // was mixed, and the recording is what the sink played.
                    QStringLiteral("--load=module-null-sink sink_name=") + sinkName() +
                        QStringLiteral(" rate=%1 channels=1 norewinds=1").arg(kRate),
                    QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socketPath(m_dir)});
    if (!m_daemon.waitForStarted(5000)) {
        *why = QStringLiteral("PulseAudio could not be started (is the pulseaudio package installed?): ") +
               m_daemon.errorString();
        return false;
    }
    // Ready once a client gets an answer through the socket.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_daemon.state() == QProcess::NotRunning)
            break;
        if (QFileInfo::exists(socketPath(m_dir))) {
            QProcess info;
            QProcessEnvironment clientEnv = QProcessEnvironment::systemEnvironment();
            addClientEnvironment(clientEnv);
            info.setProcessEnvironment(clientEnv);
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (info.waitForFinished(3000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0) {
                anchorLog();
                return true;
            }
        }
        QThread::msleep(50);
    }
    *why = QStringLiteral("PulseAudio did not answer on its socket: ") + QString::fromLocal8Bit(log());
    return false;
}

void PrivatePulseAudio::anchorLog()
{
    // Each client's connection is a line of the log, written between the
    // moments it was started and it ended: where the log's times start lies
    // between those moments less the line's own time. A few clients narrow
    // it down to a few milliseconds; a late one only leaves it wider.
    const QString log = m_dir.filePath(QStringLiteral("daemon.log"));
    const QByteArray connected = "Protocol version:";
    m_logOriginHiNs = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 5; ++i) {
        const qsizetype before = logLinesWith(log, connected).size();
        const qint64 sent = monotonicNs();
        pactl({QStringLiteral("info")});
        const qint64 done = monotonicNs();
        const QList<QByteArray> lines = logLinesWith(log, connected);
        if (lines.size() != before + 1)
            continue;
        const qint64 at = logTimeNs(lines.back());
        if (at < 0)
            continue;
        m_logOriginLoNs = std::max(m_logOriginLoNs, sent - at);
        m_logOriginHiNs = std::min(m_logOriginHiNs, done - at);
    }
    if (m_logOriginHiNs == std::numeric_limits<qint64>::max())
        m_logOriginHiNs = m_logOriginLoNs;
}

std::vector<ServerSound> PrivatePulseAudio::serverSounds() const
{
    // "Created input 3 "name" on sink ..." and "Freeing input 3 "name"".
    static const QRegularExpression event(QStringLiteral(R"re((Created|Freeing) input (\d+) "([^"]*)")re"));
    const qint64 origin = (m_logOriginLoNs + m_logOriginHiNs) / 2;
    std::vector<ServerSound> out;
    for (const QByteArray& line : logLinesWith(m_dir.filePath(QStringLiteral("daemon.log")), " input ")) {
        const QRegularExpressionMatch m = event.match(QString::fromUtf8(line));
        const qint64 at = logTimeNs(line);
        if (!m.hasMatch() || at < 0)
            continue;
        const int index = m.captured(2).toInt();
        if (m.captured(1) == QStringLiteral("Created")) {
            out.push_back({index, m.captured(3), origin + at, -1});
            continue;
        }
        for (auto it = out.rbegin(); it != out.rend(); ++it)
            if (it->index == index && it->freedNs < 0) {
                it->freedNs = origin + at;
                break;
            }
    }
    return out;
}

void PrivatePulseAudio::kill()
{
    if (m_pipewire) {
        m_pipewire->killPulseServer();
        return;
    }
    m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

bool PrivatePulseAudio::restart(QString* why)
{
    if (m_pipewire)
        return m_pipewire->restartPulseServer(why);
    return startDaemon(why);
}

qint64 PrivatePulseAudio::serverPid() const
{
    return m_pipewire ? m_pipewire->pulseServerPid() : m_daemon.processId();
}

QByteArray PrivatePulseAudio::log()
{
    if (m_pipewire)
        return m_pipewire->log();
    QFile f(m_dir.filePath(QStringLiteral("daemon.log")));
    return m_daemon.readAll() + (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
}

QByteArray PrivatePulseAudio::pactl(const QStringList& arguments) const
{
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    addClientEnvironment(env);
    pactl.setProcessEnvironment(env);
    pactl.start(QStringLiteral("pactl"), arguments);
    pactl.waitForFinished(5000);
    return pactl.readAllStandardOutput();
}

QStringList PrivatePulseAudio::samples() const
{
    // "index TAB name TAB ..." a line.
    QStringList names;
    for (const QByteArray& line : pactl({QStringLiteral("list"), QStringLiteral("samples"), QStringLiteral("short")}).split('\n'))
        if (const QList<QByteArray> fields = line.split('\t'); fields.size() > 1)
            names << QString::fromUtf8(fields.at(1));
    return names;
}

int PrivatePulseAudio::underruns() const
{
    // "Implicit underrun of 'name'" or "Explicit underrun of 'name'"; a
    // stream's normal end is a "drain".
    return countInFile(m_dir.filePath(QStringLiteral("daemon.log")), "underrun of '");
}

std::vector<double> PrivatePulseAudio::playbackBuffersMs() const
{
    // "Final latency 46.44 ms = 11.61 ms + 2*11.61 ms + 11.61 ms" for a
    // playback stream (sink, twice the request size, the rest); a recording
    // stream's line has no "2*".
    std::vector<double> out;
    QFile f(m_dir.filePath(QStringLiteral("daemon.log")));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        const qsizetype at = line.indexOf("Final latency ");
        if (at < 0 || !line.contains("2*"))
            continue;
        const QByteArray rest = line.mid(at + qsizetype(std::strlen("Final latency ")));
        out.push_back(rest.left(rest.indexOf(' ')).toDouble());
    }
    return out;
}

SinkRecorder::SinkRecorder(const PrivatePulseAudio& pulse) : m_pulse(pulse), m_dir(memoryFolder("quorvel-recording"))
{
}

SinkRecorder::~SinkRecorder()
{
    m_watching = false;
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.kill();
        m_recorder.waitForFinished(3000);
    }
}

bool SinkRecorder::start(QString* why)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    m_pulse.addClientEnvironment(env);
    m_recorder.setProcessEnvironment(env);
    m_recorder.setStandardOutputFile(m_dir.filePath(QStringLiteral("recording.raw")));
    // Verbose: it says "Stream overrun." for each overrun.
    m_recorder.setStandardErrorFile(m_dir.filePath(QStringLiteral("recorder.log")));
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("--verbose"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                      QStringLiteral("--rate=%1").arg(PrivatePulseAudio::kRate), QStringLiteral("--channels=1"),
                      QStringLiteral("--latency-msec=%1").arg(kLatencyMs), QStringLiteral("--device=") + m_pulse.sinkName() +
                                                              QStringLiteral(".monitor")});
    if (!m_recorder.waitForStarted(5000)) {
        *why = QStringLiteral("parec could not be started (pulseaudio-utils): ") + m_recorder.errorString();
        return false;
    }
    m_watching = true;
    m_watcher = std::thread([this] { watch(); });
    // Running once samples arrive and the clock has settled: the null
    // sink's monitor always delivers.
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired() && m_recorder.state() == QProcess::Running) {
        bool settled = false;
        {
            // A fifth of a second of readings: the earliest of them is within
            // a block of the sink's clock.
            const std::lock_guard<std::mutex> lock(m_startLock);
            settled = !m_readings.empty() && m_readings.back().first - m_readings.front().first >= 200'000'000;
        }
        if (settled) {
            // "Latency: 4237 usec, configured 4988 usec": the null sink
            // mixes until it is that far ahead of its clock, a block of that
            // length at a time, so up to twice that.
            static const QRegularExpression configured(QStringLiteral("configured (\\d+) usec"));
            const QRegularExpressionMatch m =
                configured.match(QString::fromUtf8(m_pulse.pactl({QStringLiteral("list"), QStringLiteral("sinks")})));
            m_aheadNs = 2 * (m.hasMatch() ? m.captured(1).toLongLong() * 1000 : qint64(kLatencyMs) * 1'000'000);
            return true;
        }
        QThread::msleep(10);
    }
    QFile log(m_dir.filePath(QStringLiteral("recorder.log")));
    *why = QStringLiteral("parec recorded nothing: ") +
           QString::fromLocal8Bit(log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray());
    return false;
}

qint64 SinkRecorder::position() const
{
    return QFileInfo(m_dir.filePath(QStringLiteral("recording.raw"))).size() / 2;
}

void SinkRecorder::watch()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("recording.raw")));
    while (m_watching) {
        struct stat st {};
        // The moment after the size is read: the samples were written by then.
        if (::stat(path.constData(), &st) == 0 && st.st_size >= 2) {
            const qint64 now = monotonicNs();
            const qint64 start = now - qint64(st.st_size / 2) * 1'000'000'000 / PrivatePulseAudio::kRate;
            const std::lock_guard<std::mutex> lock(m_startLock);
            if (m_firstDataNs < 0)
                m_firstDataNs = now;
            if (now - m_firstDataNs >= qint64(kSettleMs) * 1'000'000) {
                m_readings.emplace_back(now, start);
                if (m_startNs < 0 || start < m_startNs)
                    m_startNs = start;
            }
        }
        const timespec ms{0, 1'000'000};
        nanosleep(&ms, nullptr);
    }
}

SinkRecorder::Line SinkRecorder::line() const
{
    // The earliest reading of the first second and of the last: a block of
    // samples is read the moment it is written at least once a second.
    // The sink's clock need not run at the monotonic clock's rate: the null
    // sink mixes whole samples a block at a time and gains a fraction of one
    // on each (about 0.2 ms a second here), so the line through the two is
    // the clock.
    if (m_readings.empty())
        return {0, m_startNs, 0.0};
    const auto earliest = [&](auto from, auto to) {
        return *std::min_element(from, to, [](const auto& a, const auto& b) { return a.second < b.second; });
    };
    const qint64 firstNs = m_readings.front().first, lastNs = m_readings.back().first;
    const auto firstEnd = std::find_if(m_readings.begin(), m_readings.end(),
                                       [&](const auto& r) { return r.first - firstNs >= 1'000'000'000; });
    const auto lastBegin = std::find_if(m_readings.begin(), m_readings.end(),
                                        [&](const auto& r) { return lastNs - r.first < 1'000'000'000; });
    const auto a = earliest(m_readings.begin(), firstEnd);
    if (lastNs - firstNs < 3'000'000'000LL)
        return {a.first, m_startNs, 0.0};
    const auto b = earliest(lastBegin, m_readings.end());
    return {a.first, a.second, double(b.second - a.second) / double(b.first - a.first)};
}

qint64 SinkRecorder::Line::startAt(qint64 ns) const
{
    return startNs + qint64(slope * double(ns - atNs));
}

QString SinkRecorder::clockFault() const
{
    const std::lock_guard<std::mutex> lock(m_startLock);
    if (m_readings.empty())
        return {};
    const Line clock = line();
    if (std::fabs(clock.slope) > kMaxDrift)
        return QStringLiteral("the recorder's clock is not trustworthy: the sink's samples ran %1 ms a second off it")
            .arg(-clock.slope * 1e3, 0, 'f', 2);
    // Samples the sink sent ahead of the clock: sounds placed on it then
    // would be placed too late.
    qint64 ahead = 0;
    for (const auto& [ns, start] : m_readings)
        ahead = std::max(ahead, clock.startAt(ns) - start);
    if (ahead > qint64(kClockSlipMs) * 1'000'000)
        return QStringLiteral("the recorder's clock is not trustworthy: samples came %1 ms ahead of it")
            .arg(double(ahead) / 1e6, 0, 'f', 1);
    // Time the sink lost: every reading of a second is behind the clock by
    // that much (a recorder that merely lags catches up now and then within
    // a second).
    qint64 lost = 0;
    for (auto from = m_readings.begin(); from != m_readings.end();) {
        auto to = from;
        qint64 behind = std::numeric_limits<qint64>::max();
        for (; to != m_readings.end() && to->first - from->first < 1'000'000'000; ++to)
            behind = std::min(behind, to->second - clock.startAt(to->first));
        if (to == m_readings.end() && m_readings.back().first - from->first < 500'000'000)
            break;  // too short a stretch to tell
        lost = std::max(lost, behind);
        from = to;
    }
    if (lost > qint64(kClockSlipMs) * 1'000'000)
        return QStringLiteral("the recorder's clock is not trustworthy: the sink's samples fell %1 ms behind it")
            .arg(double(lost) / 1e6, 0, 'f', 1);
    return {};
}

qint64 SinkRecorder::sampleAt(qint64 ns) const
{
    const std::lock_guard<std::mutex> lock(m_startLock);
    // The sink mixes ahead of its clock, and the monitor hands on what it
    // mixed at once: the earliest start seen is that much early at most.
    // Taken as that much late at most, a sound is heard on this clock no
    // sooner than it was played.
    return (ns - line().startAt(ns) - m_aheadNs) * PrivatePulseAudio::kRate / 1'000'000'000;
}

qint64 SinkRecorder::nsAt(qint64 sample) const
{
    const std::lock_guard<std::mutex> lock(m_startLock);
    // ns - startAt(ns) - ahead = sample / rate, solved for ns.
    const Line clock = line();
    const double x = double(sample) * 1e9 / PrivatePulseAudio::kRate + double(m_aheadNs) + double(clock.startNs) -
                     clock.slope * double(clock.atNs);
    return qint64(x / (1.0 - clock.slope));
}

bool SinkRecorder::catchUp(qint64 ns, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (position() < sampleAt(ns)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

std::vector<float> SinkRecorder::stop()
{
    m_watching = false;
    if (m_watcher.joinable())
        m_watcher.join();
    m_recorder.terminate();
    if (!m_recorder.waitForFinished(3000)) {
        m_recorder.kill();
        m_recorder.waitForFinished(3000);
    }
    return samplesFrom(0);
}

int SinkRecorder::overruns() const
{
    return countInFile(m_dir.filePath(QStringLiteral("recorder.log")), "Stream overrun.");
}

std::vector<float> SinkRecorder::samplesFrom(qint64 from) const
{
    QFile f(m_dir.filePath(QStringLiteral("recording.raw")));
    std::vector<float> out;
    if (!f.open(QIODevice::ReadOnly) || !f.seek(2 * from))
        return out;
    QByteArray raw = f.readAll();
    raw.chop(raw.size() % 2);
    out.resize(std::size_t(raw.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t s;
        std::memcpy(&s, raw.constData() + 2 * i, 2);
        out[i] = float(s) / 32768.0f;
    }
    return out;
}

RecordedPulseAudio::RecordedPulseAudio(SoundServerKind kind) : m_pulse(kind), m_recorder(m_pulse) {}

bool RecordedPulseAudio::start(QString* why)
{
    return m_pulse.start(why) && m_recorder.start(why);
}

} // namespace quorvel::test
