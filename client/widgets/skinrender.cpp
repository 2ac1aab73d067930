// skinrender: renders the client's SVG image sources into the image folder at build time, and
// writes the shutter sound.
//   skinrender --out DIR [--shutter NAME] SOURCE.svg...
// "Name.png.svg" becomes DIR/Name.png and "Name.bmp.svg" DIR/Name.bmp, at the SVG's own size.
// Bitmaps are written opaque (BMP has no transparency); PNG keeps its alpha.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

bool Render(const QString& source, const QString& outDir) {
    QSvgRenderer svg(source);
    if (!svg.isValid()) {
        std::fprintf(stderr, "skinrender: cannot read %s\n", qPrintable(source));
        return false;
    }
    const QString name = QFileInfo(source).fileName().chopped(4);  // drop ".svg"
    const bool bitmap = name.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    QImage image(svg.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(bitmap ? Qt::black : Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
    }
    if (bitmap) image = image.convertToFormat(QImage::Format_RGB32);
    const QString target = outDir + QLatin1Char('/') + name;
    if (!image.save(target, bitmap ? "BMP" : "PNG")) {
        std::fprintf(stderr, "skinrender: cannot write %s\n", qPrintable(target));
        return false;
    }
    return true;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A camera shutter: two short clicks of decaying noise over a low thump, 16-bit mono 22,050 Hz.
std::vector<std::int16_t> ShutterSamples() {
    constexpr int kRate = 22050;
    constexpr int kLength = kRate * 18 / 100;  // 180 ms
    std::vector<std::int16_t> samples(kLength);
    std::uint32_t noise = 0x2545F491u;  // fixed seed: the same file on every build
    for (int i = 0; i < kLength; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / double(1u << 24) * 2.0 - 1.0;
        const double t = static_cast<double>(i) / kRate;
        double value = 0;
        for (const double start : {0.0, 0.07}) {
            if (t < start) continue;
            const double local = t - start;
            value += white * std::exp(-local * 90.0) * 0.8;
            value += std::sin(2 * std::numbers::pi * 180.0 * local) * std::exp(-local * 60.0) * 0.4;
        }
        samples[i] = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 30000.0));
    }
    return samples;
}

bool WriteShutter(const QString& path) {
    const std::vector<std::int16_t> samples = ShutterSamples();
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> wav;
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    PutLe(wav, 36 + dataBytes, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(wav, 16, 4);          // format chunk size
    PutLe(wav, 1, 2);           // PCM
    PutLe(wav, 1, 2);           // mono
    PutLe(wav, 22050, 4);       // sample rate
    PutLe(wav, 22050 * 2, 4);   // bytes per second
    PutLe(wav, 2, 2);           // block align
    PutLe(wav, 16, 2);          // bits per sample
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLe(wav, dataBytes, 4);
    for (const std::int16_t s : samples) PutLe(wav, static_cast<std::uint16_t>(s), 2);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(wav.data()), static_cast<qint64>(wav.size())) !=
            static_cast<qint64>(wav.size())) {
        std::fprintf(stderr, "skinrender: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");  // a build machine has no display
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString outDir;
    QString shutter;
    QStringList sources;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            outDir = args[++i];
        else if (args[i] == QLatin1String("--shutter") && i + 1 < args.size())
            shutter = args[++i];
        else
            sources << args[i];
    }
    if (outDir.isEmpty()) {
        std::fprintf(stderr, "usage: skinrender --out DIR [--shutter NAME] SOURCE.svg...\n");
        return 2;
    }
    bool ok = true;
    for (const QString& source : sources) ok = Render(source, outDir) && ok;
    if (!shutter.isEmpty()) ok = WriteShutter(outDir + QLatin1Char('/') + shutter) && ok;
    return ok ? 0 : 1;
}
