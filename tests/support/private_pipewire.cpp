/*
 * Runs a private PipeWire stack for one test. start() writes two config files, then starts
 * dbus-daemon, pipewire, wireplumber and pipewire-pulse in that order, each through spawn(), which
 * gives every child the same private environment and an appended log and keeps it in m_processes.
 * Between starts it waits up to five seconds for the socket file the next program needs, then goes
 * on whether or not it appeared; the pulse server counts as ready only once pactl lists the sink.
 * A pacat stream then plays silence into the sink. killPulseServer() and restartPulseServer()
 * touch only that server and its stream.
 */
#include "tests/support/private_pipewire.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

namespace quorvel::test {
namespace {

// True only if the file opened and every byte of `text` was written; a failed mkpath shows up as a
// failed open.
bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

PrivatePipeWire::PrivatePipeWire(QString folder, QString socket, QString sink, int rate)
    : m_folder(std::move(folder)), m_socket(std::move(socket)), m_sink(std::move(sink)), m_rate(rate)
{
}

PrivatePipeWire::~PrivatePipeWire()
{
    // Newest first: the pulse server and its stream stop before wireplumber, pipewire and the bus
    // they use. Processes already ended, such as a killed pulse server, are skipped; the others
    // get three seconds to terminate before a kill.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
}

QProcess* PrivatePipeWire::spawn(const QString& program, const QStringList& arguments, const QString& logName)
{
    const QString runtime = m_folder + QStringLiteral("/pw-runtime");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The user's display, bus and sound variables are dropped so no child can reach the user's
    // session; the bus address set below points at the socket the private dbus-daemon creates.
    for (const char* name : {"DISPLAY", "PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CONFIG_PATH",
                             "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_CONFIG_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_folder + QStringLiteral("/pw-home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folder + QStringLiteral("/pw-config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), m_folder + QStringLiteral("/pw-state"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus"));
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    // Appended, so the log of a restarted pulse server follows the earlier one in the same file.
    p->setStandardOutputFile(m_folder + QLatin1Char('/') + logName, QIODevice::Append);
    p->start(program, arguments);
    QProcess* raw = p.get();
    // Kept even when it fails to start, so the destructor still owns it; the nullptr return is
    // what makes start() fail.
    m_processes.push_back(std::move(p));
    return raw->waitForStarted(5000) ? raw : nullptr;
}

bool PrivatePipeWire::start(QString* why)
{
    for (const char* d : {"/pw-runtime", "/pw-home", "/pw-config", "/pw-state"}) {
        QDir().mkpath(m_folder + QString::fromLatin1(d));
        // Owner-only access, as the XDG base directory rules ask of a runtime folder.
        QFile::setPermissions(m_folder + QString::fromLatin1(d),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The null sink, one channel at the test's rate, never suspended by the
    // session manager; pipewire's own clock at that rate, with a desktop's
    // period: the recorder's short latency would otherwise run the whole
    // graph in blocks of 128 frames (2.9 ms), which the server's own
    // sample players, at normal priority, cannot always keep filled.
    const QString config = m_folder + QStringLiteral("/pw-config/pipewire");
    // %1 is the sink name and %2 the rate. The quantum bounds fix the period: at a rate where 128
    // frames take 2.9 ms, 1024 frames take about 23 ms.
    const QByteArray sink = QStringLiteral("context.properties = {\n"
                                           "  default.clock.rate = %2\n"
                                           "  default.clock.allowed-rates = [ %2 ]\n"
                                           "  default.clock.quantum = 1024\n"
                                           "  default.clock.min-quantum = 512\n"
                                           "}\n"
                                           "context.objects = [\n"
                                           "  { factory = adapter\n"
                                           "    args = {\n"
                                           "      factory.name = support.null-audio-sink\n"
                                           "      node.name = %1\n"
                                           "      node.description = %1\n"
                                           "      media.class = Audio/Sink\n"
                                           "      audio.position = [ MONO ]\n"
                                           "      audio.rate = %2\n"
                                           "      session.suspend-timeout-seconds = 0\n"
                                           "    }\n"
                                           "  }\n"
                                           "]\n")
                                .arg(m_sink)
                                .arg(m_rate)
                                .toUtf8();
    // Puts pipewire-pulse's listening socket at the path the test chose, which serverAddress-style
    // clients reach as "unix:" plus that path.
    const QByteArray pulse = QStringLiteral("pulse.properties = {\n"
                                            "  server.address = [ \"unix:%1\" ]\n"
                                            "}\n")
                                 .arg(m_socket)
                                 .toUtf8();
    if (!writeFile(config + QStringLiteral("/pipewire.conf.d/quorvel-test.conf"), sink) ||
        !writeFile(config + QStringLiteral("/pipewire-pulse.conf.d/quorvel-test.conf"), pulse)) {
        *why = QStringLiteral("the PipeWire test configuration could not be written");
        return false;
    }
    const QString runtime = m_folder + QStringLiteral("/pw-runtime");
    if (!spawn(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                QStringLiteral("--address=unix:path=") + runtime + QStringLiteral("/bus")},
               QStringLiteral("dbus.log"))) {
        *why = QStringLiteral("dbus-daemon could not be started (dbus-daemon)");
        return false;
    }
    QDeadlineTimer busDeadline(5000);
    // Polls every 10 ms; a bus that never appears is left for pipewire's own start to expose.
    while (!QFileInfo::exists(runtime + QStringLiteral("/bus")) && !busDeadline.hasExpired())
        QThread::msleep(10);
    if (!spawn(QStringLiteral("pipewire"), {}, QStringLiteral("pipewire.log"))) {
        *why = QStringLiteral("pipewire could not be started (pipewire)");
        return false;
    }
    QDeadlineTimer coreDeadline(5000);
    // pipewire-0 is the core socket that wireplumber connects to, so wireplumber starts only after
    // it exists or five seconds pass.
    while (!QFileInfo::exists(runtime + QStringLiteral("/pipewire-0")) && !coreDeadline.hasExpired())
        QThread::msleep(10);
    if (!spawn(QStringLiteral("wireplumber"), {}, QStringLiteral("wireplumber.log"))) {
        *why = QStringLiteral("wireplumber could not be started (wireplumber)");
        return false;
    }
    return startPulseServer(why);
}

bool PrivatePipeWire::startPulseServer(QString* why)
{
    // Left null when the start fails, which makes pulseServerPid() return 0.
    m_pulse = spawn(QStringLiteral("pipewire-pulse"), {}, QStringLiteral("pipewire-pulse.log"));
    if (!m_pulse) {
        *why = QStringLiteral("pipewire-pulse could not be started (pipewire-pulse)");
        return false;
    }
    if (!waitForServer(why))
        return false;
    // The silent stream that keeps the null sink running.
    QProcess* keeper = nullptr;
    {
        // Not started through spawn(): this client keeps the rest of the caller's environment and
        // only needs the server address and a runtime folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/pw-runtime"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        // Zero bytes read as s16le are silence, and /dev/zero never ends, so the stream plays
        // until killed.
        p->setStandardInputFile(QStringLiteral("/dev/zero"));
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(m_folder + QStringLiteral("/keeper.log"), QIODevice::Append);
        p->start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=%1").arg(m_rate), QStringLiteral("--channels=1"),
                  QStringLiteral("--client-name=quorvel-test-keeper"), QStringLiteral("--device=") + m_sink});
        keeper = p.get();
        m_processes.push_back(std::move(p));
    }
    if (!keeper->waitForStarted(5000)) {
        *why = QStringLiteral("pacat could not be started (pulseaudio-utils)");
        return false;
    }
    m_keeper = keeper;
    return true;
}

bool PrivatePipeWire::waitForServer(QString* why)
{
    QDeadlineTimer deadline(15000);
    QByteArray last;
    while (!deadline.hasExpired()) {
        // A server that has exited will never answer, so the wait ends at once and the failure
        // carries the logs.
        if (m_pulse->state() == QProcess::NotRunning)
            break;
        if (QFileInfo::exists(m_socket)) {
            QProcess pactl;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_folder + QStringLiteral("/pw-runtime"));
            pactl.setProcessEnvironment(env);
            pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks"), QStringLiteral("short")});
            // Ready once the session manager has made our sink the default
            // and the server lists it.
            if (pactl.waitForFinished(3000) && pactl.exitCode() == 0) {
                // The last listing is kept for the failure message, so a server that answers
                // without the sink shows what it did list.
                last = pactl.readAllStandardOutput();
                if (last.contains(m_sink.toUtf8()))
                    return true;
            }
        }
        // Retried every 50 ms until fifteen seconds have passed.
        QThread::msleep(50);
    }
    *why = QStringLiteral("PipeWire's PulseAudio server did not answer with the sink (%1): %2")
               .arg(QString::fromUtf8(last), QString::fromLocal8Bit(log()));
    return false;
}

void PrivatePipeWire::killPulseServer()
{
    // Killed, not terminated, so the client sees the server vanish abruptly; the stream goes first
    // because it is the server's client.
    for (QProcess* p : {m_keeper, m_pulse})
        if (p) {
            p->kill();
            p->waitForFinished(3000);
        }
    // It leaves its socket behind: a new one binds the same name.
    QFile::remove(m_socket);
}

bool PrivatePipeWire::restartPulseServer(QString* why)
{
    // Only the pulse server and a new silent stream start; pipewire, wireplumber and the bus keep
    // running, and the old, ended processes stay in m_processes.
    return startPulseServer(why);
}

qint64 PrivatePipeWire::pulseServerPid() const
{
    return m_pulse ? m_pulse->processId() : 0;
}

QByteArray PrivatePipeWire::log() const
{
    QByteArray out;
    // At most the last 4000 bytes of each log, each headed by its name; logs that cannot be opened
    // are skipped, and dbus.log is not among them.
    for (const char* name : {"pipewire.log", "wireplumber.log", "pipewire-pulse.log", "keeper.log"}) {
        QFile f(m_folder + QLatin1Char('/') + QString::fromLatin1(name));
        if (f.open(QIODevice::ReadOnly))
            out += QByteArray("== ") + name + '\n' + f.readAll().right(4000);
    }
    return out;
}

} // namespace quorvel::test
