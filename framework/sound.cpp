#include "framework/sound.h"

#include "framework/sound_paths.h"

#include "framework/core/clock.h"

#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <sndfile.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace fw {
namespace {

SoundFactory& factory()
{
    static SoundFactory f;
    return f;
}

// Which way the process's sounds go: the sound server's sample cache, unless
// the server refuses it, no server answers the first call while a device of
// the stream's own opens, or QUORVEL_SOUND_PATH=stream asks for the stream
// (for tests and measurements of that path).
enum class Path { Undecided, Cache, Stream };
Path g_path = Path::Undecided;

Path path()
{
    if (g_path == Path::Undecided) {
        if (qEnvironmentVariable("QUORVEL_SOUND_PATH") == QStringLiteral("stream")) {
            sound_paths::takeStream(sound_paths::StreamReason::Asked);
        } else {
            g_path = Path::Cache;
            sound_paths::connectCacheServer();
        }
    }
    return g_path;
}

} // namespace

namespace sound_paths {

QuietStandardError::QuietStandardError()
{
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (m_saved >= 0 && null >= 0)
        ::dup2(null, STDERR_FILENO);
    if (null >= 0)
        ::close(null);
}

QuietStandardError::~QuietStandardError()
{
    std::fflush(stderr);
    if (m_saved >= 0) {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
}

void takeStream(StreamReason why, const QString& detail)
{
    if (g_path == Path::Stream)
        return;
    g_path = Path::Stream;
    // The stream's device says itself when there is none; a device that
    // opens is worth a line, since a busy machine can cut what it plays.
    if (!streamDeviceLive())
        return;
    QString reason;
    switch (why) {
    case StreamReason::Asked:
        reason = QStringLiteral("QUORVEL_SOUND_PATH asks for the stream");
        break;
    case StreamReason::Refused:
        reason = QStringLiteral("the sound server refused to keep the program's sounds (%1)").arg(detail);
        break;
    case StreamReason::NoServer:
        reason = QStringLiteral("no sound server answers");
        break;
    }
    std::fprintf(stderr,
                 "Quorvel: %s; the cue sounds and the spoken digits play through a stream of the program's own, "
                 "which a busy machine can cut.\n",
                 reason.toLocal8Bit().constData());
}

bool streamTaken()
{
    return g_path == Path::Stream;
}

void Silence::start()
{
    m_startUs = Microseconds();
    m_on = true;
}

bool Silence::playing(double durationMs)
{
    if (m_on && (Microseconds() - m_startUs) / 1000.0 >= durationMs)
        m_on = false;
    return m_on;
}

void sayDeviceLost()
{
    std::fputs("Quorvel: the sound device was lost; the cue sounds and the spoken digits are silent.\n", stderr);
}

} // namespace sound_paths

void Sound::setVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 100);
    volumeChanged();
}

std::optional<DecodedSound> decodeSoundFile(const QString& path, QString* why)
{
    QString ignored;
    if (!why)
        why = &ignored;
    const QFileInfo entry(path);
    if (!entry.exists()) {
        *why = QStringLiteral("it is missing");
        return std::nullopt;
    }
    if (!entry.isFile()) {
        *why = QStringLiteral("it is not a file");
        return std::nullopt;
    }
    if (entry.size() == 0) {
        *why = QStringLiteral("it is empty");
        return std::nullopt;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        *why = QStringLiteral("it is not a sound file that can be read (%1)")
                   .arg(QString::fromUtf8(sf_strerror(nullptr)).trimmed());
        return std::nullopt;
    }
    // Rates outside what any sound card plays are a damaged header.
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 384000) {
        *why = info.channels < 1 ? QStringLiteral("its header gives %1 channels").arg(info.channels)
                                 : QStringLiteral("its header gives a sample rate of %1 Hz").arg(info.samplerate);
        sf_close(file);
        return std::nullopt;
    }
    DecodedSound out;
    out.sampleRate = info.samplerate;
    out.channels = info.channels <= 2 ? info.channels : 1;
    // Read in blocks: the header's frame count is not trusted for the size.
    std::vector<std::int16_t> block(std::size_t(4096) * std::size_t(info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_short(file, block.data(), 4096);
        if (got <= 0)
            break;
        if (info.channels <= 2) {
            out.samples.insert(out.samples.end(), block.begin(), block.begin() + got * info.channels);
            continue;
        }
        for (sf_count_t f = 0; f < got; ++f) {
            long sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[std::size_t(f * info.channels + c)];
            out.samples.push_back(std::int16_t(sum / info.channels));
        }
    }
    sf_close(file);
    if (out.samples.empty()) {
        *why = QStringLiteral("it holds no sound after its header");
        return std::nullopt;
    }
    return out;
}

std::shared_ptr<Sound> openDeviceSound(const QString& file, QString* why)
{
    const std::optional<DecodedSound> decoded = decodeSoundFile(file, why);
    if (!decoded)
        return nullptr;
    // A sound opened for the cache turns to the stream by itself if the
    // server refuses the cache later.
    if (path() == Path::Cache)
        return sound_paths::openCachedSound(*decoded, file);
    return sound_paths::openStreamSound(*decoded, why);
}

bool soundDeviceAvailable()
{
    return path() == Path::Cache ? sound_paths::cacheServerLive() : sound_paths::streamDeviceLive();
}

std::shared_ptr<Sound> openSound(const QString& path, QString* why)
{
    if (!factory())
        return openDeviceSound(path, why);
    std::shared_ptr<Sound> sound = factory()(path);
    if (!sound && why)
        *why = QStringLiteral("it could not be opened as a sound");
    return sound;
}

SoundFactory setSoundFactory(SoundFactory f)
{
    auto old = std::move(factory());
    factory() = std::move(f);
    return old;
}

} // namespace fw
