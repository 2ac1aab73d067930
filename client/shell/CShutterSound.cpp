#include "client/shell/CShutterSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vm {

namespace {

constexpr int kRate = 22050;
constexpr int kMilliseconds = 120;

void AppendLe32(QByteArray& out, std::uint32_t value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void AppendLe16(QByteArray& out, std::uint16_t value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

}  // namespace

QByteArray CShutterSound::MakeWave() {
    const int samples = kRate * kMilliseconds / 1000;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    // Two short decaying clicks: the shutter opening and closing.
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double second = t - 0.06;
        double value = std::exp(-t * 120.0) * std::sin(2 * std::numbers::pi * 2400 * t);
        if (second >= 0) value += 0.8 * std::exp(-second * 140.0) * std::sin(2 * std::numbers::pi * 1800 * second);
        AppendLe16(pcm, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 0.6 * 32767))));
    }
    QByteArray wave("RIFF");
    AppendLe32(wave, 36 + static_cast<std::uint32_t>(pcm.size()));
    wave.append("WAVEfmt ");
    AppendLe32(wave, 16);
    AppendLe16(wave, 1);  // PCM
    AppendLe16(wave, 1);  // mono
    AppendLe32(wave, kRate);
    AppendLe32(wave, kRate * 2);
    AppendLe16(wave, 2);
    AppendLe16(wave, 16);
    wave.append("data");
    AppendLe32(wave, static_cast<std::uint32_t>(pcm.size()));
    wave.append(pcm);
    return wave;
}

void CShutterSound::Play() {
    // Made on first use on the user-interface thread; both go with the application object.
    static QPointer<QSoundEffect> effect;
    if (!QCoreApplication::instance()) return;
    if (!effect) {
        auto* file = new QTemporaryFile(QDir::tempPath() + QStringLiteral("/vistamon-shutter-XXXXXX.wav"),
                                        QCoreApplication::instance());
        if (!file->open() || file->write(MakeWave()) < 0 || !file->flush()) {
            delete file;
            return;
        }
        effect = new QSoundEffect(QCoreApplication::instance());
        effect->setSource(QUrl::fromLocalFile(file->fileName()));
    }
    effect->play();
}

}  // namespace vm
