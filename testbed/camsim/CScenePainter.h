#pragma once
// Draws the simulated camera's picture: a tiled "world" that pans, tilts and zooms with the
// head, a moving ball, and an overlay with the camera's name (Chinese too), its clock, a frame
// counter and the head, mirror, flip, arming, alarm and quality state. Converts the picture to
// YUV 4:2:0 for the encoder.
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>

namespace vm::camsim {

class CScenePainter {
public:
    struct Scene {
        QString name;          // camera name
        QString streamLabel;   // e.g. "主码流 1280x720 20fps"
        qint64 clockSeconds = 0;  // local wall-clock time shown on the picture (seconds since epoch)
        quint64 frameCounter = 0;
        int pan = 0, tilt = 0, zoom = 0;
        bool mirror = false, flip = false, armed = false, alarm = false;
        QString quality;       // "Max", "Mid", "Min" or empty
    };

    CScenePainter(int width, int height);

    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    const QImage& Image() const { return image_; }

    void Paint(const Scene& scene);
    // Writes the last painted picture as YUV 4:2:0 (BT.601, studio range).
    void ToYuv420(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride) const;

private:
    void PaintWorld(const Scene& scene);
    void PaintOverlay(const Scene& scene);

    QImage image_;
    QFont bigFont_;
    QFont smallFont_;
};

}  // namespace vm::camsim
