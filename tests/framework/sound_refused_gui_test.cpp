// A sound server that refuses to keep a sound: the program still plays,
// through a stream of its own, from that sound on, and says so once. The
// refusal is a real one: PulseAudio keeps no sample larger than 16 MiB, and
// the first sound here is a tone of 200 s (17.6 MB).

#include "framework/sound.h"
#include "tests/support/private_pulse.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace {

using quorvel::test::PrivatePulseAudio;
using quorvel::test::RecordedPulseAudio;

// A mono 16-bit WAV of a 440 Hz tone at a third of full scale.
bool writeTone(const QString& path, int seconds)
{
    const int rate = PrivatePulseAudio::kRate;
    const quint32 bytes = quint32(seconds) * quint32(rate) * 2;
    QByteArray header("RIFF....WAVEfmt ", 16);
    const auto put32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    const auto put16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    qToLittleEndian<quint32>(36 + bytes, header.data() + 4);
    put32(16);
    put16(1);  // PCM
    put16(1);  // mono
    put32(quint32(rate));
    put32(quint32(rate) * 2);
    put16(2);
    put16(16);
    header.append("data", 4);
    put32(bytes);
    QByteArray samples(int(bytes), Qt::Uninitialized);
    for (qsizetype i = 0; i < samples.size() / 2; ++i)
        qToLittleEndian<qint16>(qint16(10000 * std::sin(2 * M_PI * 440.0 * double(i) / rate)), samples.data() + 2 * i);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(header) == header.size() && f.write(samples) == samples.size();
}

TEST(SoundRefused, TheStreamPlaysWhatTheServerWillNotKeep)
{
    QString why;
    RecordedPulseAudio sound;
    ASSERT_TRUE(sound.start(&why)) << why.toStdString();
    QProcessEnvironment env;
    sound.pulse().addClientEnvironment(env);
    for (const QString& name : env.keys())
        qputenv(name.toLocal8Bit().constData(), env.value(name).toLocal8Bit());
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone"));
    ASSERT_TRUE(writeTone(tone, 200));

    testing::internal::CaptureStderr();
    const std::shared_ptr<fw::Sound> refused = fw::openDeviceSound(tone);
    const std::shared_ptr<fw::Sound> digit = fw::openDeviceSound(
        qEnvironmentVariable("QUORVEL_SOURCE_DIR", QStringLiteral(".")) + QStringLiteral("/Resources/s0"));
    // The server's answer comes through the event loop.
    QTest::qWaitFor([&] { return !sound.pulse().playbackBuffersMs().empty(); }, 10000);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(refused, nullptr) << said;
    ASSERT_NE(digit, nullptr) << said;
    EXPECT_EQ(said,
              "Quorvel: the sound server refused to keep the program's sounds (Too large); the cue sounds and the "
              "spoken digits play through a stream of the program's own, which a busy machine can cut.\n");
    EXPECT_TRUE(fw::soundDeviceAvailable());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sound.pulse().samples().isEmpty(); }, 5000))
        << "the server kept a sound: " << sound.pulse().samples().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(sound.pulse().playbackBuffersMs().empty()) << "no stream of the program's own";

    // Both are heard: the tone, and then the digit.
    for (fw::Sound* s : {refused.get(), digit.get()}) {
        const qint64 from = sound.recorder().position();
        s->Play();
        EXPECT_TRUE(s->IsPlaying());
        QElapsedTimer waited;
        waited.start();
        double peak = 0.0;
        while (peak < 0.1 && waited.elapsed() < 2000) {
            QThread::msleep(20);
            for (const float v : sound.recorder().samplesFrom(from))
                peak = std::max(peak, double(std::fabs(v)));
        }
        EXPECT_GE(peak, 0.1) << "not heard";
        s->Stop();
    }
}

} // namespace
