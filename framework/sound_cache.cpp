// The sound server's sample cache: each sound is uploaded and the server
// plays it from its own memory, so nothing of this process has to run while a
// sound plays, and a thread of ours that wakes late cannot cut it.
//
// One connection serves the process, on the Qt event loop (PulseLoop): its
// socket is read as the server writes, and nothing on our side ever waits for
// the server. Connecting, uploading and playing are requests that go out at
// once; a Play asked before its sound is in the server goes out right after
// the upload's last request, and the connection keeps that order.
//
// The volume is in the sample: each sound is uploaded as a copy scaled to its
// Volume (linear in amplitude) and played at the server's full volume, and a
// new copy goes up when the Volume changes. PipeWire's PulseAudio server
// ignores the volume sent with a play, and a volume set on the sink input
// after it has begun comes too late for its first samples.
//
// A server that goes away is connected to again at the next Play, and given
// every sound again from the decoded samples, which the sounds keep.
//
// Samples carry a random token of this process, which its connection carries
// too: a sample whose token no client of the server carries was left by a
// program that no longer runs (it crashed), and is removed when we connect.
// The server itself says who runs, whichever machine or process namespace
// they are in.

#include "framework/sound_paths.h"

#include "framework/core/clock.h"
#include "framework/pulse_loop.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRandomGenerator>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace fw::sound_paths {
namespace {

// A sound the server does not begin, or never reports ended, holds its
// callers no longer than this past its own length.
constexpr double kStallMarginMs = 2000.0;
// The end of the process waits this long at most for the server to have
// taken the removals of its samples.
constexpr int kFarewellMs = 1000;
constexpr char kTokenProperty[] = "quorvel.token";
constexpr char kSamplePrefix[] = "quorvel-";
constexpr int kTokenLength = 16;

// Letters and digits only: what a sample's name holds of a file's name.
QByteArray alphanumeric(const QByteArray& text)
{
    QByteArray out;
    for (const char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

// The token in a sample name "quorvel-TOKEN-N-file"; empty for any other.
QByteArray tokenOf(const QByteArray& name)
{
    const qsizetype prefix = qsizetype(sizeof kSamplePrefix - 1);
    if (!name.startsWith(kSamplePrefix) || name.size() <= prefix + kTokenLength || name.at(prefix + kTokenLength) != '-')
        return {};
    const QByteArray token = name.mid(prefix, kTokenLength);
    for (const char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return token;
}

// The decoded samples scaled to a volume of 0..100, linear in amplitude.
std::vector<std::int16_t> scaled(const DecodedSound& sound, int volume)
{
    std::vector<std::int16_t> out(sound.samples.size());
    const double gain = double(volume) / 100.0;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::lround(double(sound.samples[i]) * gain));
    return out;
}

// One play of a sound: asked by Play, begun by the server as a sink input,
// ended when the server removes that input (or it is stopped, or lost).
struct PlayRecord {
    QString file;  // for what standard error says of it
    double askedUs = 0.0;
    double begunUs = -1.0;
    std::uint32_t input = PA_INVALID_INDEX;
    bool sent = false;
    bool silent = false;  // no server to send it to: silent for its length
    bool ended = false;
};

class CachedSound;

// The process's connection to the sound server.
class Connection {
public:
    // Made on the first call and kept for the process (never destroyed:
    // sounds held by static objects outlive every other static).
    static Connection& instance()
    {
        static Connection* connection = new Connection;
        return *connection;
    }

    // Starts connecting unless connected, connecting, or closed for good.
    void connect();
    // Connected, and taking sounds.
    bool ready() const { return m_state == State::Ready && !m_closed; }
    bool connecting() const { return m_state == State::Connecting; }
    // Takes in what the server has said, without waiting.
    void serve() { m_loop.serveNow(); }
    quint64 epoch() const { return m_epoch; }
    // Silence after each sample, in frames at `rate`. PipeWire's PulseAudio
    // server (0.3.65) never plays the last period of a sample when it is not
    // a whole one: measured, a click of 661 frames was heard for its first
    // 512, the graph's period. A tail of silence longer than the longest
    // period (2048 frames) is what it cuts instead.
    int tailFrames(int rate) const { return m_pipewire ? (2048 + 256) * rate / 44100 : 0; }
    double tailMs() const { return m_pipewire ? (2048.0 + 256.0) * 1000.0 / 44100.0 : 0.0; }
    pa_context* context() const { return m_context; }

    void enroll(CachedSound* sound) { m_sounds.push_back(sound); }
    void withdraw(CachedSound* sound) { std::erase(m_sounds, sound); }

    QByteArray sampleName(const QString& path)
    {
        return kSamplePrefix + m_token + '-' + QByteArray::number(++m_nextName) + '-' +
               alphanumeric(QFileInfo(path).fileName().toUtf8()).left(32);
    }
    void play(const QByteArray& name, const std::shared_ptr<PlayRecord>& record);
    void kill(std::uint32_t input);
    void remove(const QByteArray& name);
    // The server would not keep a sound: the stream plays from here on.
    void refused(const QString& reason);
    // The end of the process: our samples leave the server.
    void farewell();

private:
    enum class State { Off, Connecting, Ready };

    Connection();
    void lost();
    void askWhichServer();
    void becameReady();
    void removeLeftOvers();
    static void onState(pa_context* context, void* self);
    static void onPlayed(pa_context* context, std::uint32_t input, void* record);
    static void onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self);

    PulseLoop m_loop;
    pa_context* m_context = nullptr;
    State m_state = State::Off;
    quint64 m_epoch = 0;  // a new one for each connection
    bool m_everReady = false;
    bool m_pipewire = false;
    bool m_inConnectCall = false;
    bool m_silenceSaid = false;  // the sounds were said to be silent
    bool m_playRefusalSaid = false;
    bool m_closed = false;
    QByteArray m_token;
    int m_nextName = 0;
    std::vector<CachedSound*> m_sounds;
    // Plays sent, not answered yet; plays the server is playing.
    std::vector<std::shared_ptr<PlayRecord>> m_asked;
    std::vector<std::shared_ptr<PlayRecord>> m_begun;
    // Left-over candidates, from the sample list, until the client list says
    // which tokens still run.
    std::vector<QByteArray> m_candidates;
    std::set<QByteArray> m_liveTokens;
};

class CachedSound : public Sound {
public:
    CachedSound(const DecodedSound& sound, const QString& path) : m_decoded(sound), m_path(path)
    {
        Connection& c = Connection::instance();
        c.enroll(this);
        if (c.ready())
            upload();
    }

    ~CachedSound() override
    {
        Connection& c = Connection::instance();
        c.withdraw(this);
        Stop();
        dropUpload();
        if (!m_kept.isEmpty() && m_keptEpoch == c.epoch() && c.ready())
            c.remove(m_kept);
    }

    CachedSound(const CachedSound&) = delete;
    CachedSound& operator=(const CachedSound&) = delete;

    void Play() override
    {
        if (Sound* stream = onStream()) {
            stream->Play();
            return;
        }
        Connection& c = Connection::instance();
        c.serve();
        // Played again while it plays: the old one ends, the new one starts
        // from the beginning.
        Stop();
        m_play = std::make_shared<PlayRecord>();
        m_play->askedUs = Microseconds();
        m_play->file = m_path;
        if (c.ready())
            upload();
        else
            c.connect();
        sendWaitingPlay();
        // The requests leave with this call, not at the loop's next turn.
        c.serve();
    }

    bool IsPlaying() override
    {
        if (Sound* stream = onStream())
            return stream->IsPlaying();
        Connection& c = Connection::instance();
        c.serve();
        if (!m_play || m_play->ended)
            return false;
        PlayRecord& r = *m_play;
        const double nowUs = Microseconds();
        const double durationMs = m_decoded.durationMs();
        if (r.silent || (!r.sent && !c.ready() && !c.connecting())) {
            // No server: silent for its length.
            if ((nowUs - r.askedUs) / 1000.0 < durationMs)
                return true;
            r.ended = true;
            return false;
        }
        // Over for its callers once the sound itself has played, where the
        // server plays a tail of silence after it.
        if (r.begunUs >= 0.0 && c.tailMs() > 0.0 && (nowUs - r.begunUs) / 1000.0 >= durationMs)
            return false;
        // Waiting for the server to have the sound, to begin it or to end
        // it: the server decides, within a margin past the sound's length.
        const double fromUs = r.begunUs >= 0.0 ? r.begunUs : r.askedUs;
        if ((nowUs - fromUs) / 1000.0 > durationMs + kStallMarginMs) {
            Stop();
            return false;
        }
        return true;
    }

    void Stop() override
    {
        if (m_stream)
            m_stream->Stop();
        if (!m_play)
            return;
        // An answer still to come is for a play that is over: its input is
        // ended as it arrives.
        if (!m_play->ended && m_play->input != PA_INVALID_INDEX)
            Connection::instance().kill(m_play->input);
        m_play->ended = true;
        m_play.reset();
    }

    // The connection is ready (again): the server gets the sound.
    void connected()
    {
        m_kept.clear();
        upload();
    }

    // The server keeps no sounds for us: ours leave it.
    void forget()
    {
        Connection& c = Connection::instance();
        dropUpload();
        if (!m_kept.isEmpty() && m_keptEpoch == c.epoch())
            c.remove(m_kept);
        m_kept.clear();
    }

    // The connection is gone: so is what was on its way.
    void disconnected()
    {
        if (m_play && !m_play->sent)
            m_play->silent = true;
        dropUpload();
        m_kept.clear();
    }

protected:
    void volumeChanged() override
    {
        if (m_stream)
            m_stream->setVolume(Volume());
        // The copy at the new volume goes up now, ready for the next Play.
        else if (Connection::instance().ready())
            upload();
    }

private:
    struct Upload {
        pa_stream* stream = nullptr;
        QByteArray name;
        int volume = 0;
        std::vector<std::int16_t> data;
        std::size_t sent = 0;  // bytes
        bool finished = false;
    };

    // The stream, once the process has turned to it.
    Sound* onStream()
    {
        if (!streamTaken())
            return nullptr;
        if (!m_stream && !m_streamTried) {
            m_streamTried = true;
            m_play.reset();
            m_stream = openStreamSound(m_decoded, nullptr);
            if (m_stream)
                m_stream->setVolume(Volume());
        }
        // A sound the stream's device refused is silent with its length.
        if (!m_stream) {
            return nullptr;
        }
        return m_stream.get();
    }

    bool keptAtVolume() const
    {
        return !m_kept.isEmpty() && m_keptVolume == Volume() && m_keptEpoch == Connection::instance().epoch();
    }

    // Gives the server a copy at the current volume, unless it has one or
    // one is on its way.
    void upload()
    {
        Connection& c = Connection::instance();
        if (!c.ready() || keptAtVolume() || (m_upload && m_upload->volume == Volume()))
            return;
        dropUpload();
        auto up = std::make_unique<Upload>();
        up->name = c.sampleName(m_path);
        up->volume = Volume();
        up->data = scaled(m_decoded, up->volume);
        up->data.resize(up->data.size() + std::size_t(c.tailFrames(m_decoded.sampleRate) * m_decoded.channels), 0);
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16NE;
        spec.rate = std::uint32_t(m_decoded.sampleRate);
        spec.channels = std::uint8_t(m_decoded.channels);
        up->stream = pa_stream_new(c.context(), up->name.constData(), &spec, nullptr);
        if (!up->stream) {
            c.refused(QString::fromUtf8(pa_strerror(pa_context_errno(c.context()))));
            return;
        }
        pa_stream_set_state_callback(up->stream, &CachedSound::onUploadState, this);
        pa_stream_set_write_callback(up->stream, &CachedSound::onUploadWritable, this);
        const std::size_t bytes = up->data.size() * sizeof(std::int16_t);
        pa_stream* stream = up->stream;
        m_upload = std::move(up);
        if (pa_stream_connect_upload(stream, bytes) < 0)
            c.refused(QString::fromUtf8(pa_strerror(pa_context_errno(c.context()))));
    }

    void dropUpload()
    {
        if (!m_upload)
            return;
        if (pa_stream* s = m_upload->stream) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_set_write_callback(s, nullptr, nullptr);
            // An upload not finished is dropped by the server.
            if (!m_upload->finished && PA_STREAM_IS_GOOD(pa_stream_get_state(s)))
                pa_stream_disconnect(s);
            pa_stream_unref(s);
        }
        m_upload.reset();
    }

    void writeUpload()
    {
        if (!m_upload)
            return;
        Upload& up = *m_upload;
        if (up.finished || pa_stream_get_state(up.stream) != PA_STREAM_READY)
            return;
        const std::size_t bytes = up.data.size() * sizeof(std::int16_t);
        const auto* data = reinterpret_cast<const char*>(up.data.data());
        while (up.sent < bytes) {
            const std::size_t room = pa_stream_writable_size(up.stream);
            if (room == 0 || room == std::size_t(-1))
                return;  // the write callback comes back for the rest
            const std::size_t part = std::min(room, bytes - up.sent);
            // Copied by the library (no free callback).
            if (pa_stream_write(up.stream, data + up.sent, part, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            up.sent += part;
        }
        if (pa_stream_finish_upload(up.stream) < 0)
            return;
        // Every request after this one finds the sample in the server.
        up.finished = true;
        Connection& c = Connection::instance();
        const QByteArray old = m_keptEpoch == c.epoch() ? m_kept : QByteArray();
        m_kept = up.name;
        m_keptVolume = up.volume;
        m_keptEpoch = c.epoch();
        if (!old.isEmpty() && old != m_kept)
            c.remove(old);
        std::vector<std::int16_t>().swap(up.data);
        sendWaitingPlay();
    }

    void sendWaitingPlay()
    {
        if (m_play && !m_play->sent && !m_play->silent && !m_play->ended && keptAtVolume() && Connection::instance().ready())
            Connection::instance().play(m_kept, m_play);
    }

    static void onUploadWritable(pa_stream*, std::size_t, void* self)
    {
        static_cast<CachedSound*>(self)->writeUpload();
    }

    static void onUploadState(pa_stream* stream, void* me)
    {
        auto* self = static_cast<CachedSound*>(me);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            self->writeUpload();
            break;
        case PA_STREAM_TERMINATED:  // the server keeps the sample
            self->dropUpload();
            break;
        case PA_STREAM_FAILED: {
            Connection& c = Connection::instance();
            // Failed on a connection that still stands: the server said no.
            // (A lost connection is the connection's to handle.)
            if (pa_context_get_state(c.context()) == PA_CONTEXT_READY) {
                const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(c.context())));
                self->dropUpload();
                c.refused(reason);
            }
            break;
        }
        default:
            break;
        }
    }

    DecodedSound m_decoded;  // kept for the run: given again after a reconnection
    QString m_path;
    std::unique_ptr<Upload> m_upload;
    // The sample the server has (its last request sent) and at which volume,
    // on which connection.
    QByteArray m_kept;
    int m_keptVolume = -1;
    quint64 m_keptEpoch = 0;
    std::shared_ptr<PlayRecord> m_play;  // the current play
    std::shared_ptr<Sound> m_stream;
    bool m_streamTried = false;
};

Connection::Connection()
{
    // Lower-case hex, as the left-over rule reads it.
    const quint64 random = QRandomGenerator::system()->generate64();
    m_token = QByteArray::number(random, 16).rightJustified(kTokenLength, '0');
    // The samples leave the server while the event loop still runs, and at
    // the latest as the process exits.
    if (QCoreApplication::instance())
        qAddPostRoutine([] { Connection::instance().farewell(); });
    std::atexit([] { Connection::instance().farewell(); });
}

void Connection::connect()
{
    if (m_state != State::Off || m_closed)
        return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Quorvel");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quorvel");
    pa_proplist_sets(props, kTokenProperty, m_token.constData());
    m_context = pa_context_new_with_proplist(m_loop.api(), "Quorvel", props);
    pa_proplist_free(props);
    if (!m_context)
        return;
    ++m_epoch;
    m_state = State::Connecting;
    pa_context_set_state_callback(m_context, &Connection::onState, this);
    int result = 0;
    {
        // The library may fail at once, inside the call: what we say of it
        // is said after the library's own words have been silenced.
        QuietStandardError quiet;
        m_inConnectCall = true;
        // No server is started on the program's behalf.
        result = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        m_inConnectCall = false;
    }
    if (result < 0 || !m_context || !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        lost();
}

void Connection::onState(pa_context* context, void* me)
{
    auto* self = static_cast<Connection*>(me);
    if (context != self->m_context)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (self->m_inConnectCall)
        return;  // connect() looks once the call is over
    if (state == PA_CONTEXT_READY)
        self->askWhichServer();
    else if (!PA_CONTEXT_IS_GOOD(state))
        self->lost();
}

void Connection::askWhichServer()
{
    // Which server decides how the samples end (tailFrames): asked before
    // the first upload.
    pa_operation* o = pa_context_get_server_info(
        m_context,
        [](pa_context* context, const pa_server_info* info, void* me) {
            auto* self = static_cast<Connection*>(me);
            if (context != self->m_context || self->m_state != State::Connecting)
                return;
            self->m_pipewire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
            self->becameReady();
        },
        this);
    if (o)
        pa_operation_unref(o);
    else
        lost();
}

void Connection::becameReady()
{
    m_state = State::Ready;
    pa_context_set_subscribe_callback(m_context, &Connection::onEvent, this);
    // Other programs' sink inputs come too; each costs one look at our few
    // plays (onEvent).
    if (pa_operation* o = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
        pa_operation_unref(o);
    removeLeftOvers();
    if (m_silenceSaid) {
        m_silenceSaid = false;
        std::fputs("Quorvel: the sound server answers again; the cue sounds and the spoken digits are heard "
                   "again.\n",
                   stderr);
    }
    m_everReady = true;
    const std::vector<CachedSound*> sounds = m_sounds;
    for (CachedSound* s : sounds)
        s->connected();
}

void Connection::lost()
{
    const bool wasReady = m_state == State::Ready;
    m_state = State::Off;
    for (CachedSound* s : m_sounds)
        s->disconnected();
    // Nothing of ours plays any more.
    for (auto& r : m_asked)
        r->ended = true;
    for (auto& r : m_begun)
        r->ended = true;
    m_asked.clear();
    m_begun.clear();
    m_candidates.clear();
    m_liveTokens.clear();
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (wasReady && !m_closed) {
        m_silenceSaid = true;
        sayDeviceLost();
    } else if (!m_everReady && !m_silenceSaid && !m_closed) {
        // No server answered the program's first call: a device of the
        // stream's own may still play; else every sound is silent (the
        // stream's device says so) until a server answers.
        m_silenceSaid = true;
        if (streamDeviceLive())
            takeStream(StreamReason::NoServer);
    }
}

void Connection::play(const QByteArray& name, const std::shared_ptr<PlayRecord>& record)
{
    record->sent = true;
    pa_operation* o = pa_context_play_sample_with_proplist(m_context, name.constData(), nullptr, PA_VOLUME_NORM,
                                                           nullptr, &Connection::onPlayed, record.get());
    if (!o) {
        record->ended = true;
        return;
    }
    pa_operation_unref(o);
    m_asked.push_back(record);
}

void Connection::onPlayed(pa_context* context, std::uint32_t input, void* record)
{
    Connection& self = instance();
    const auto it = std::find_if(self.m_asked.begin(), self.m_asked.end(),
                                 [&](const auto& r) { return r.get() == record; });
    if (it == self.m_asked.end())
        return;
    const std::shared_ptr<PlayRecord> r = *it;
    self.m_asked.erase(it);
    if (input == PA_INVALID_INDEX) {
        r->ended = true;
        if (!self.m_playRefusalSaid) {
            self.m_playRefusalSaid = true;
            std::fprintf(stderr, "Quorvel: the sound server did not play the sound \"%s\": %s.\n",
                         QFileInfo(r->file).fileName().toLocal8Bit().constData(), pa_strerror(pa_context_errno(context)));
        }
        return;
    }
    r->input = input;
    r->begunUs = Microseconds();
    if (r->ended)
        self.kill(input);  // stopped, or played again, before it began
    else
        self.m_begun.push_back(r);
}

void Connection::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* me)
{
    if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE)
        return;
    auto& begun = static_cast<Connection*>(me)->m_begun;
    const auto it = std::find_if(begun.begin(), begun.end(), [&](const auto& r) { return r->input == index; });
    if (it == begun.end())
        return;
    (*it)->ended = true;
    begun.erase(it);
}

void Connection::kill(std::uint32_t input)
{
    std::erase_if(m_begun, [&](const auto& r) { return r->input == input; });
    if (m_state != State::Ready)
        return;
    if (pa_operation* o = pa_context_kill_sink_input(m_context, input, nullptr, nullptr))
        pa_operation_unref(o);
}

void Connection::remove(const QByteArray& name)
{
    if (m_state != State::Ready)
        return;
    if (pa_operation* o = pa_context_remove_sample(m_context, name.constData(), nullptr, nullptr))
        pa_operation_unref(o);
}

void Connection::removeLeftOvers()
{
    // The samples first, then the clients: a sample in the first list was put
    // there by a client that was connected then; if it is not in the second,
    // it has gone.
    pa_operation* o = pa_context_get_sample_info_list(
        m_context,
        [](pa_context* context, const pa_sample_info* info, int eol, void* me) {
            auto* self = static_cast<Connection*>(me);
            if (context != self->m_context)
                return;
            if (!eol) {
                if (info && info->name && !tokenOf(info->name).isEmpty())
                    self->m_candidates.push_back(info->name);
                return;
            }
            if (self->m_candidates.empty())
                return;
            pa_operation* clients = pa_context_get_client_info_list(
                context,
                [](pa_context* context, const pa_client_info* info, int eol, void* me) {
                    auto* self = static_cast<Connection*>(me);
                    if (context != self->m_context)
                        return;
                    if (!eol) {
                        if (info && info->proplist)
                            if (const char* token = pa_proplist_gets(info->proplist, kTokenProperty))
                                self->m_liveTokens.insert(token);
                        return;
                    }
                    // A failed list (eol < 0) judges nothing.
                    if (eol > 0)
                        for (const QByteArray& name : self->m_candidates)
                            if (const QByteArray token = tokenOf(name);
                                token != self->m_token && !self->m_liveTokens.count(token))
                                self->remove(name);
                    self->m_candidates.clear();
                    self->m_liveTokens.clear();
                },
                self);
            if (clients)
                pa_operation_unref(clients);
        },
        this);
    if (o)
        pa_operation_unref(o);
}

void Connection::refused(const QString& reason)
{
    // The sounds turn to the stream; our samples leave the server, which
    // keeps no sounds for us. The connection stays, idle, to the end.
    if (m_closed)
        return;
    m_closed = true;
    takeStream(StreamReason::Refused, reason);
    const std::vector<CachedSound*> sounds = m_sounds;
    for (CachedSound* s : sounds)
        s->forget();
}

void Connection::farewell()
{
    if (m_context && m_state == State::Ready) {
        const std::vector<CachedSound*> sounds = m_sounds;
        for (CachedSound* s : sounds)
            s->disconnected();
        // disconnected() forgets the names: remove what the server holds of ours.
        pa_operation* o = pa_context_get_sample_info_list(
            m_context,
            [](pa_context* context, const pa_sample_info* info, int eol, void* me) {
                auto* self = static_cast<Connection*>(me);
                if (!eol && info && info->name && tokenOf(info->name) == self->m_token)
                    if (pa_operation* r = pa_context_remove_sample(context, info->name, nullptr, nullptr))
                        pa_operation_unref(r);
            },
            this);
        if (o)
            pa_operation_unref(o);
        m_loop.serveFor(kFarewellMs, [this] {
            return !m_context || pa_context_get_state(m_context) != PA_CONTEXT_READY || !pa_context_is_pending(m_context);
        });
    }
    m_closed = true;
    if (m_context)
        lost();
    m_loop.detachFromEventLoop();
}

} // namespace

std::shared_ptr<Sound> openCachedSound(const DecodedSound& sound, const QString& path)
{
    return std::make_shared<CachedSound>(sound, path);
}

void connectCacheServer()
{
    Connection::instance().connect();
}

bool cacheServerLive()
{
    Connection& c = Connection::instance();
    c.serve();
    return c.ready();
}

} // namespace fw::sound_paths
