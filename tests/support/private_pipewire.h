#pragma once

// PipeWire with its PulseAudio server, private to a test: a session bus of
// its own, pipewire with one null sink, wireplumber to link the streams, and
// pipewire-pulse listening on a socket the test names. Everything runs with
// the test's own runtime, config and home folders, so nothing of a user's
// session is read or touched. A silent stream plays into the null sink all
// the while: PipeWire suspends an idle null sink, and its monitor then
// records nothing.

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

namespace quorvel::test {

class PrivatePipeWire {
public:
    // `folder`: where runtime, config and logs go; `socket`: the PulseAudio
    // server's socket; `sink`: the null sink's name; `rate`: its rate.
    PrivatePipeWire(QString folder, QString socket, QString sink, int rate);
    ~PrivatePipeWire();
    PrivatePipeWire(const PrivatePipeWire&) = delete;
    PrivatePipeWire& operator=(const PrivatePipeWire&) = delete;

    // Starts everything and waits until the PulseAudio server answers and
    // has the sink; false with the reason.
    bool start(QString* why);
    // The PulseAudio server goes at once (pipewire itself stays): a server
    // that goes away under a client.
    void killPulseServer();
    // Starts the PulseAudio server again on the same socket.
    bool restartPulseServer(QString* why);
    qint64 pulseServerPid() const;
    QByteArray log() const;

private:
    bool startPulseServer(QString* why);
    bool waitForServer(QString* why);
    QProcess* spawn(const QString& program, const QStringList& arguments, const QString& logName);

    QString m_folder, m_socket, m_sink;
    int m_rate;
    std::vector<std::unique_ptr<QProcess>> m_processes;  // stopped in reverse
    QProcess* m_pulse = nullptr;
    QProcess* m_keeper = nullptr;
};

} // namespace quorvel::test
