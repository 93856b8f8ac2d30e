#pragma once

// The two ways a sound reaches the speakers, behind fw::openDeviceSound:
// the sound server's sample cache (the server plays each sound from its own
// memory) and, where that cannot serve, a stream of the process's own on
// OpenAL Soft. Both fall back to silence that keeps each sound's duration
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

// Tells standard error, once per path, that the device went away.
void sayDeviceLost();

// The sample cache of the sound server (PulseAudio's native protocol, which
// PipeWire's PulseAudio server speaks too). Connects on the first call;
// false when no such server answers.
bool cacheServerConnected();
// Uploads the sound under a name of this process's own; nullptr when the
// server refused it (*refused set). A server gone before it had the sound
// leaves it silent for its duration.
std::shared_ptr<Sound> openCachedSound(const DecodedSound& sound, const QString& path, bool* refused);
// Connected and not lost since.
bool cacheServerLive();

// The stream path: the process's OpenAL Soft device, opened on the first
// call; a sound without a device is silent for its duration.
std::shared_ptr<Sound> openStreamSound(const DecodedSound& sound, QString* why);
bool streamDeviceLive();

} // namespace fw::sound_paths
