#pragma once

// Sound playback. Each sound file is decoded once with libsndfile, and the
// decoded samples are kept for the run; the sound server gets a copy scaled
// to the sound's Volume in its sample cache, under a name of this process's
// own, and Play asks the server to play it from there, so nothing of the
// program has to run while it plays. The connection to the server is served
// by the event loop and never waited on: a sound played before the server
// has it plays once it has. A sound played again while it plays starts over;
// different sounds overlap and mix in the server; Volume 0..100 is linear in
// amplitude and stays with the sound (it applies from the next Play);
// IsPlaying is true from Play until the server says the sound has ended. A
// server that goes away leaves the sounds silent for their length, and the
// next Play connects again and gives the server the sounds again. The
// samples leave the server with their sounds.
//
// Where the server refuses the cache, or no server answers but a device
// does, or QUORVEL_SOUND_PATH=stream asks for it, a stream of the process's
// own on OpenAL Soft plays instead, and standard error says so once and why.
// Without a device every sound is silent and IsPlaying is true for the
// sound's duration after Play, so callers that wait for a sound keep their
// pace; standard error gets one line saying so.
//
// Tests replace the factory that OpenAsSound uses with one that makes
// recording fakes.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace fw {

class Sound {
public:
    virtual ~Sound() = default;
    virtual void Play() = 0;
    virtual bool IsPlaying() = 0;
    virtual void Stop() = 0;
    int Volume() const { return m_volume; }
    // Clamped to 0..100.
    void setVolume(int volume);

protected:
    virtual void volumeChanged() {}

private:
    int m_volume = 100;
};

// A sound file decoded to 16-bit PCM, interleaved, one or two channels.
struct DecodedSound {
    std::vector<std::int16_t> samples;
    int channels = 0;
    int sampleRate = 0;

    std::int64_t frames() const { return channels ? std::int64_t(samples.size()) / channels : 0; }
    double durationMs() const { return sampleRate ? 1000.0 * double(frames()) / sampleRate : 0.0; }
};

// Decodes a sound file (WAV or any other format libsndfile reads); nothing
// when it is missing, not a sound, truncated before its first sample or
// empty, and then why, when asked, says which in a few words. More than two
// channels are mixed down to one.
std::optional<DecodedSound> decodeSoundFile(const QString& path, QString* why = nullptr);

// Opens a sound file with the current factory; nullptr when unreadable, and
// then why, when asked, gets the reason.
std::shared_ptr<Sound> openSound(const QString& path, QString* why = nullptr);

using SoundFactory = std::function<std::shared_ptr<Sound>(const QString& path)>;
// Replaces the factory (an empty one restores the device backend); returns
// the old one.
SoundFactory setSoundFactory(SoundFactory factory);

// The device backend: decodes the file, and gives it to the sound server's
// cache, or a buffer and a source on the process's own output device where
// the cache cannot serve; nullptr, and why when asked, when the file cannot
// be decoded or the device refuses it.
std::shared_ptr<Sound> openDeviceSound(const QString& path, QString* why = nullptr);

// Whether the process's sounds reach a device now (a server that answers, or
// the process's own output device); starts connecting on the first call, and
// never waits for the server.
bool soundDeviceAvailable();

} // namespace fw
