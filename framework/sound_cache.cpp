// The sound server's sample cache: each sound is uploaded once and the
// server plays it from its own memory, so nothing of this process has to run
// while a sound plays, and a thread of ours that wakes late cannot cut it.
//
// One connection serves the process. It runs on PulseAudio's plain main loop,
// driven from the caller's thread: Play sends its request at once, and
// IsPlaying reads what the server has said since, so no thread of ours has
// to wake for anything. The server tells when a sound has ended: the sink
// input that played it is removed.

#include "framework/sound_paths.h"

#include "framework/core/clock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>

#include <pulse/pulseaudio.h>

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include <unistd.h>

namespace fw::sound_paths {
namespace {

constexpr int kConnectMs = 3000;
constexpr int kUploadMs = 3000;
constexpr int kFarewellMs = 1000;
// A sound the server never reports ended does not hold its callers for long
// past its own length.
constexpr double kStallMarginMs = 2000.0;

// The start time of a process in clock ticks since boot (field 22 of its
// stat), empty when there is no such process.
QByteArray processStart(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The command name in brackets may hold blanks: count from its end.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// Letters and digits only: what a sample's name may hold of a file's or a
// machine's name.
QByteArray alphanumeric(const QByteArray& text)
{
    QByteArray out;
    for (const char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

// This machine, for sample names: the first characters of its id.
QByteArray machineTag()
{
    QFile id(QStringLiteral("/etc/machine-id"));
    QByteArray tag = id.open(QIODevice::ReadOnly) ? id.readAll().trimmed().left(8) : QByteArray();
    if (tag.isEmpty()) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        tag = host;
    }
    const QByteArray clean = alphanumeric(tag);
    return clean.isEmpty() ? QByteArrayLiteral("host") : clean.left(16);
}

class CachedSound;

// The process's connection to the sound server.
class Server {
public:
    // Connected on the first call and kept for the process: the sounds
    // come and go, the connection stays.
    static std::shared_ptr<Server> shared()
    {
        static std::shared_ptr<Server> server = std::make_shared<Server>();
        return server;
    }

    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool connected() const { return m_connected; }
    // Connected and not lost since; a loss is told once on standard error.
    bool live();
    // Takes in what the server has said since, without waiting.
    void pump();

    // "quorvel-MACHINE-PID-START-N-file": the process's own names, which a
    // later start on this machine can tell from a live program's.
    QByteArray sampleName(const QString& path);
    bool upload(const DecodedSound& sound, const QByteArray& name, bool* refused);
    void remove(const QByteArray& name);

    quint64 enroll(CachedSound* sound)
    {
        m_sounds[++m_nextSound] = sound;
        return m_nextSound;
    }
    void withdraw(quint64 id) { m_sounds.erase(id); }
    void play(quint64 id, const QByteArray& name, quint64 generation, int volume);
    void kill(std::uint32_t input);
    void setVolume(std::uint32_t input, int volume, int channels);

private:
    template <class Done>
    bool runUntil(Done done, int ms);
    void removeStaleSamples();
    void ended(std::uint32_t input);
    static void onPlayed(pa_context*, std::uint32_t input, void* request);
    static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self);
    static void onOperationDone(pa_context*, int, void* self);

    pa_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    bool m_connected = false;
    bool m_lost = false;
    QByteArray m_prefix;
    int m_nextName = 0;
    quint64 m_nextSound = 0;
    std::unordered_map<quint64, CachedSound*> m_sounds;
    // Sink inputs playing a sound of ours: which sound.
    std::unordered_map<std::uint32_t, quint64> m_inputs;
    // Play requests not yet answered: the sound and the play they serve.
    struct Request {
        quint64 sound;
        quint64 generation;
    };
    std::unordered_map<std::uintptr_t, Request> m_requests;
    std::uintptr_t m_nextRequest = 0;
    // Sink inputs that ended before the answer that names them arrived.
    std::unordered_set<std::uint32_t> m_endedEarly;
    int m_operations = 0;  // removals still under way
};

Server* g_server = nullptr;  // for the callbacks: the one connection

class CachedSound : public Sound {
public:
    CachedSound(std::shared_ptr<Server> server, QByteArray name, const DecodedSound& sound)
        : m_server(std::move(server)), m_name(std::move(name)), m_durationMs(sound.durationMs()),
          m_channels(sound.channels), m_id(m_server->enroll(this))
    {
    }

    ~CachedSound() override
    {
        Stop();
        m_server->withdraw(m_id);
        if (!m_name.isEmpty())
            m_server->remove(m_name);
    }

    CachedSound(const CachedSound&) = delete;
    CachedSound& operator=(const CachedSound&) = delete;

    void Play() override
    {
        m_server->pump();
        // Played again while it plays: the old one ends, the new one starts
        // from the beginning.
        dropInput();
        ++m_generation;
        m_startUs = Microseconds();
        m_started = true;
        m_playing = true;
        if (!m_name.isEmpty() && m_server->live())
            m_server->play(m_id, m_name, m_generation, Volume());
    }

    bool IsPlaying() override
    {
        if (!m_started)
            return false;
        const double elapsedMs = (Microseconds() - m_startUs) / 1000.0;
        if (m_name.isEmpty() || !m_server->live())
            return m_started = elapsedMs < m_durationMs;
        m_server->pump();
        if (m_playing && elapsedMs > m_durationMs + kStallMarginMs)
            Stop();
        if (!m_playing)
            m_started = false;
        return m_playing;
    }

    void Stop() override
    {
        ++m_generation;  // an answer still to come is for a play that is over
        dropInput();
        m_playing = false;
        m_started = false;
    }

    // What the server says of this sound's plays.
    void started(quint64 generation, std::uint32_t input, bool* wanted)
    {
        *wanted = generation == m_generation && m_playing;
        if (!*wanted)
            return;
        if (input == PA_INVALID_INDEX)
            m_playing = false;
        else
            m_input = input;
    }

    void ended()
    {
        m_input = PA_INVALID_INDEX;
        m_playing = false;
    }

protected:
    void volumeChanged() override
    {
        if (m_input != PA_INVALID_INDEX && m_server->live())
            m_server->setVolume(m_input, Volume(), m_channels);
    }

private:
    void dropInput()
    {
        if (m_input != PA_INVALID_INDEX && m_server->live())
            m_server->kill(m_input);
        m_input = PA_INVALID_INDEX;
    }

    std::shared_ptr<Server> m_server;
    QByteArray m_name;  // empty: the server was lost before it had the sound
    double m_durationMs;
    int m_channels;
    quint64 m_id;
    quint64 m_generation = 0;
    std::uint32_t m_input = PA_INVALID_INDEX;
    double m_startUs = 0.0;
    bool m_started = false;
    bool m_playing = false;
};

// Linear amplitude, as the volume has always been heard; the server's own
// scale is cubic.
pa_volume_t serverVolume(int volume)
{
    return volume <= 0 ? PA_VOLUME_MUTED : pa_sw_volume_from_linear(double(volume) / 100.0);
}

Server::Server()
{
    const QByteArray start = processStart(::getpid());
    m_prefix = "quorvel-" + machineTag() + '-' + QByteArray::number(::getpid()) + '-' +
               (start.isEmpty() ? QByteArrayLiteral("0") : start) + '-';
    m_loop = pa_mainloop_new();
    if (!m_loop)
        return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorvel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quorvel");
    m_context = pa_context_new_with_proplist(pa_mainloop_get_api(m_loop), "Quorvel", props);
    pa_proplist_free(props);
    if (!m_context)
        return;
    g_server = this;
    {
        QuietStandardError quiet;
        // No server is started on the program's behalf.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return;
        runUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) ||
                                 pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                 kConnectMs);
    }
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return;
    m_connected = true;
    pa_context_set_subscribe_callback(m_context, &Server::onEvent, this);
    if (pa_operation* o = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(o);
    removeStaleSamples();
    pump();
}

Server::~Server()
{
    // The removals of the samples reach the server before the connection
    // closes.
    if (live())
        runUntil([this] { return m_operations == 0; }, kFarewellMs);
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop)
        pa_mainloop_free(m_loop);
    if (g_server == this)
        g_server = nullptr;
}

template <class Done>
bool Server::runUntil(Done done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        if (pa_mainloop_prepare(m_loop, int(left * 1000)) < 0 || pa_mainloop_poll(m_loop) < 0 ||
            pa_mainloop_dispatch(m_loop) < 0)
            return false;
    }
    return true;
}

void Server::pump()
{
    if (!m_loop)
        return;
    for (int i = 0; i < 64 && pa_mainloop_iterate(m_loop, 0, nullptr) > 0; ++i) {
    }
}

bool Server::live()
{
    if (!m_connected || m_lost)
        return false;
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        m_lost = true;
        // Nothing plays any more: every sound is over.
        for (auto& [id, sound] : m_sounds)
            sound->ended();
        sayDeviceLost();
    }
    return !m_lost;
}

QByteArray Server::sampleName(const QString& path)
{
    return m_prefix + QByteArray::number(++m_nextName) + '-' + alphanumeric(QFileInfo(path).fileName().toUtf8()).left(32);
}

bool Server::upload(const DecodedSound& sound, const QByteArray& name, bool* refused)
{
    *refused = false;
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16NE;
    spec.rate = std::uint32_t(sound.sampleRate);
    spec.channels = std::uint8_t(sound.channels);
    const auto bytes = sound.samples.size() * sizeof(std::int16_t);
    pa_stream* stream = pa_stream_new(m_context, name.constData(), &spec, nullptr);
    if (!stream) {
        *refused = live();
        return false;
    }
    const auto state = [stream] { return pa_stream_get_state(stream); };
    bool done = pa_stream_connect_upload(stream, bytes) == 0 &&
                runUntil([&] { return state() != PA_STREAM_CREATING; }, kUploadMs) && state() == PA_STREAM_READY;
    const auto* data = reinterpret_cast<const char*>(sound.samples.data());
    std::size_t sent = 0;
    while (done && sent < bytes) {
        std::size_t room = 0;
        done = runUntil([&] { return state() != PA_STREAM_READY || (room = pa_stream_writable_size(stream)) > 0; },
                        kUploadMs) &&
               state() == PA_STREAM_READY && room != std::size_t(-1);
        if (!done)
            break;
        const std::size_t part = std::min(room, bytes - sent);
        done = pa_stream_write(stream, data + sent, part, nullptr, 0, PA_SEEK_RELATIVE) == 0;
        sent += part;
    }
    // The upload ends as the stream ends: terminated when the server kept
    // the sound, failed when it did not.
    done = done && pa_stream_finish_upload(stream) == 0 &&
           runUntil([&] { return !PA_STREAM_IS_GOOD(state()); }, kUploadMs) && state() == PA_STREAM_TERMINATED;
    if (!done && PA_STREAM_IS_GOOD(state()))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    *refused = !done && live();
    return done;
}

void Server::remove(const QByteArray& name)
{
    if (!live())
        return;
    if (pa_operation* o = pa_context_remove_sample(m_context, name.constData(), &Server::onOperationDone, this)) {
        ++m_operations;
        pa_operation_unref(o);
    }
    pump();
}

void Server::play(quint64 id, const QByteArray& name, quint64 generation, int volume)
{
    const std::uintptr_t request = ++m_nextRequest;
    m_requests[request] = Request{id, generation};
    pa_operation* o = pa_context_play_sample_with_proplist(m_context, name.constData(), nullptr, serverVolume(volume),
                                                           nullptr, &Server::onPlayed,
                                                           reinterpret_cast<void*>(request));
    if (o)
        pa_operation_unref(o);
    else
        m_requests.erase(request);
    // Sent now: the request leaves with this call, not when we next look.
    pump();
    if (!o)
        if (auto it = m_sounds.find(id); it != m_sounds.end())
            it->second->ended();
}

void Server::kill(std::uint32_t input)
{
    m_inputs.erase(input);
    if (pa_operation* o = pa_context_kill_sink_input(m_context, input, nullptr, nullptr))
        pa_operation_unref(o);
}

void Server::setVolume(std::uint32_t input, int volume, int channels)
{
    pa_cvolume v;
    pa_cvolume_set(&v, unsigned(channels), serverVolume(volume));
    if (pa_operation* o = pa_context_set_sink_input_volume(m_context, input, &v, nullptr, nullptr))
        pa_operation_unref(o);
    pump();
}

void Server::removeStaleSamples()
{
    // Samples left by a program of ours on this machine that is no longer
    // running (it crashed, or was killed): the server would keep them until
    // it restarts.
    // The list is answered while the program runs on.
    pa_operation* op = pa_context_get_sample_info_list(
        m_context,
        [](pa_context* context, const pa_sample_info* info, int eol, void*) {
            static const QByteArray ours = "quorvel-" + machineTag() + '-';
            if (eol || !info || !info->name || !QByteArray(info->name).startsWith(ours))
                return;
            // PID-START-N-file: left by a process that is not running.
            const QList<QByteArray> parts = QByteArray(info->name).mid(ours.size()).split('-');
            bool ok = false;
            const qint64 pid = parts.at(0).toLongLong(&ok);
            if (!ok || parts.size() < 2 || processStart(pid) == parts.at(1))
                return;
            if (pa_operation* o = pa_context_remove_sample(context, info->name, nullptr, nullptr))
                pa_operation_unref(o);
        },
        nullptr);
    if (op)
        pa_operation_unref(op);
}

void Server::ended(std::uint32_t input)
{
    const auto it = m_inputs.find(input);
    if (it == m_inputs.end()) {
        if (!m_requests.empty())
            m_endedEarly.insert(input);
        return;
    }
    const quint64 id = it->second;
    m_inputs.erase(it);
    if (auto s = m_sounds.find(id); s != m_sounds.end())
        s->second->ended();
}

void Server::onPlayed(pa_context*, std::uint32_t input, void* request)
{
    Server* self = g_server;
    if (!self)
        return;
    const auto it = self->m_requests.find(reinterpret_cast<std::uintptr_t>(request));
    if (it == self->m_requests.end())
        return;
    const Request r = it->second;
    self->m_requests.erase(it);
    bool wanted = false;
    const auto sound = self->m_sounds.find(r.sound);
    if (sound != self->m_sounds.end())
        sound->second->started(r.generation, input, &wanted);
    if (input != PA_INVALID_INDEX) {
        if (!wanted) {
            // Stopped, played again or gone before the server began it.
            self->kill(input);
        } else if (self->m_endedEarly.erase(input)) {
            sound->second->ended();
        } else {
            self->m_inputs[input] = r.sound;
        }
    }
    if (self->m_requests.empty())
        self->m_endedEarly.clear();
}

void Server::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self)
{
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT &&
        (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE)
        static_cast<Server*>(self)->ended(index);
}

void Server::onOperationDone(pa_context*, int, void* self)
{
    --static_cast<Server*>(self)->m_operations;
}

} // namespace

bool cacheServerConnected()
{
    return Server::shared()->connected();
}

bool cacheServerLive()
{
    return Server::shared()->live();
}

std::shared_ptr<Sound> openCachedSound(const DecodedSound& sound, const QString& path, bool* refused)
{
    std::shared_ptr<Server> server = Server::shared();
    QByteArray name;
    if (server->live()) {
        name = server->sampleName(path);
        if (!server->upload(sound, name, refused)) {
            if (*refused)
                return nullptr;
            name.clear();  // lost on the way: silent, with its duration
        }
    }
    return std::make_shared<CachedSound>(std::move(server), std::move(name), sound);
}

} // namespace fw::sound_paths
