#pragma once

// The two ways a sound reaches the speakers, behind fw::openDeviceSound:
// the sound server's sample cache (the server plays each sound from its own
// memory) and, where the server refuses that, a stream of the process's own
// on OpenAL Soft. Both fall back to silence that keeps each sound's duration
// when there is no device.

#include "framework/sound.h"

#include <memory>

namespace fw::sound_paths {

// Standard error goes to /dev/null while it lives: the sound libraries
// print their own reasons for failing straight to it.
class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

// Tells standard error that the device went away (once per loss).
void sayDeviceLost();

// A sound played without a device: silent, and playing for its length from
// Play, so callers that wait for it keep their pace.
class Silence {
public:
    void start();
    void stop() { m_on = false; }
    bool playing(double durationMs);

private:
    double m_startUs = 0.0;
    bool m_on = false;
};

// Why the stream plays in place of the sample cache; said once on standard
// error when the stream's device opens.
enum class StreamReason { Asked, Refused, NoServer };
// Turns the process to the stream; `detail` is the server's own words.
void takeStream(StreamReason why, const QString& detail = {});
bool streamTaken();

// The sample cache of the sound server (PulseAudio's native protocol, which
// PipeWire's PulseAudio server speaks too). The connection is made, and made
// again after the server went away, without waiting on it; a sound opened
// here keeps its decoded samples for the run and gives them to the server
// whenever it connects, at the sound's volume. It plays through the stream
// once the process has turned to it.
std::shared_ptr<Sound> openCachedSound(const DecodedSound& sound, const QString& path);
// Starts connecting when no connection is made or under way.
void connectCacheServer();
// Connected to a server that answers.
bool cacheServerLive();

// The stream path: the process's OpenAL Soft device, opened on the first
// call; a sound without a device is silent for its duration.
std::shared_ptr<Sound> openStreamSound(const DecodedSound& sound, QString* why);
bool streamDeviceLive();

} // namespace fw::sound_paths
