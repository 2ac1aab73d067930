/*
 * Renders one frame of the simulated camera into an RGB32 QImage and converts it to planar YUV
 * 4:2:0. Paint draws the world layer under the mirror and flip transform, then the text overlay
 * with a fresh QPainter, so the transform never reaches the text. ToYuv420 reads whatever Paint
 * last left in the image. Fonts are sized once in the constructor from the image height, so a new
 * picture size needs a new painter object.
 */
#include "testbed/camsim/CScenePainter.h"

#include <QDateTime>
#include <QPainter>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace vm::camsim {

// Both sides are rounded down to even and kept at 2 or more, which ToYuv420 relies on when it
// reads pixel pairs; 353x289 becomes 352x288, and 1x1 becomes 2x2.
CScenePainter::CScenePainter(int width, int height)
    : image_(std::max(2, width & ~1), std::max(2, height & ~1), QImage::Format_RGB32) {
    bigFont_ = QFont(QStringLiteral("WenQuanYi Micro Hei"));
    // Font heights follow the picture: at 288 rows the big font is 288/14 = 20 px and the small
    // one 288/24 = 12 px, with floors of 12 and 10 px for tiny pictures.
    bigFont_.setPixelSize(std::max(12, image_.height() / 14));
    bigFont_.setBold(true);
    smallFont_ = QFont(QStringLiteral("WenQuanYi Micro Hei"));
    smallFont_.setPixelSize(std::max(10, image_.height() / 24));
}

void CScenePainter::Paint(const Scene& scene) {
    // The world is drawn first and the overlay second, so the bands and text land on top.
    PaintWorld(scene);
    PaintOverlay(scene);
}

void CScenePainter::PaintWorld(const Scene& scene) {
    const int w = image_.width(), h = image_.height();
    QPainter p(&image_);
    // Mirror and flip turn the scene, not the text laid over it, as a camera's sensor does.
    p.translate(scene.mirror ? w : 0, scene.flip ? h : 0);
    p.scale(scene.mirror ? -1 : 1, scene.flip ? -1 : 1);
    p.fillRect(0, 0, w, h, QColor(24, 40, 64));

    // The tile starts at a fifth of the height and grows 20% per zoom step: at h=288, zoom 0 gives
    // 57.6 px and zoom 10 gives 172.8 px. The clamp keeps the factor between 0.2 and 5.
    const double tile = (h / 5.0) * (1.0 + 0.2 * std::clamp(scene.zoom, -4, 20));
    // Each pan or tilt step shifts the world by half a tile.
    const double offsetX = scene.pan * tile / 2.0, offsetY = scene.tilt * tile / 2.0;
    // Starting one tile before the first visible one makes the partly visible tiles at the left
    // and top edges get drawn. The loops stop at the first tile that starts past the right or
    // bottom edge.
    const int firstCol = int(std::floor(offsetX / tile)) - 1, firstRow = int(std::floor(offsetY / tile)) - 1;
    for (int row = firstRow; row * tile - offsetY < h; ++row) {
        for (int col = firstCol; col * tile - offsetX < w; ++col) {
            // The second modulo keeps the hue non-negative for negative rows and columns: row -1,
            // col 0 gives -7 % 12 = -7, then (-7 + 12) % 12 = 5, so the hue is 150. Hues step by
            // 30 from 0 to 330.
            const int hue = ((row * 7 + col * 13) % 12 + 12) % 12 * 30;
            const QColor colour = QColor::fromHsv(hue, (row + col) % 2 ? 90 : 160, (row + col) % 2 ? 120 : 170);
            p.fillRect(QRectF(col * tile - offsetX + 2, row * tile - offsetY + 2, tile - 4, tile - 4), colour);
        }
    }
    // Something that moves every frame, so each picture differs from the last.
    const double phase = double(scene.frameCounter % 240) / 240.0 * 2 * M_PI;
    const double radius = h / 10.0;
    // The ball makes one lap every 240 frames, which is 16 s at 15 fps. Cosine for x and sine of
    // twice the phase for y trace a figure eight, and the horizontal swing stops 1.5 radii from
    // each side.
    const QPointF centre(w / 2.0 + std::cos(phase) * (w / 2.0 - radius * 1.5), h / 2.0 + std::sin(2 * phase) * (h / 4.0));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(scene.alarm ? QColor(230, 40, 40) : QColor(250, 220, 60));
    p.drawEllipse(centre, radius, radius);
}

void CScenePainter::PaintOverlay(const Scene& scene) {
    const int w = image_.width(), h = image_.height();
    QPainter p(&image_);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Line heights are 5/4 of the font pixel size. At 288 rows that gives 25 and 15 px with a 4 px
    // margin, so the top band is 48 px and the bottom band 38 px.
    const int bigLine = bigFont_.pixelSize() * 5 / 4, smallLine = smallFont_.pixelSize() * 5 / 4;
    const int margin = std::max(4, h / 60);
    p.fillRect(0, 0, w, bigLine + smallLine + 2 * margin, QColor(0, 0, 0, 150));
    p.fillRect(0, h - 2 * smallLine - 2 * margin, w, 2 * smallLine + 2 * margin, QColor(0, 0, 0, 150));

    p.setPen(Qt::white);
    p.setFont(bigFont_);
    // The name sits on the right: a client draws its own caption at the top left.
    p.drawText(QRect(margin, margin, w - 2 * margin, bigLine), Qt::AlignRight | Qt::AlignVCenter, scene.name);
    p.setFont(smallFont_);
    const QDateTime clock = QDateTime::fromSecsSinceEpoch(scene.clockSeconds, QTimeZone::systemTimeZone());
    p.drawText(QRect(margin, margin + bigLine, w - 2 * margin, smallLine), Qt::AlignLeft | Qt::AlignVCenter,
               clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The date sits on the left and the frame number on the right of the same line.
    p.drawText(QRect(margin, margin + bigLine, w - 2 * margin, smallLine), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("帧 %1").arg(scene.frameCounter));

    const QString head = QStringLiteral("云台 P%1 T%2 Z%3  %4").arg(scene.pan).arg(scene.tilt).arg(scene.zoom).arg(scene.streamLabel);
    const QString state = QStringLiteral("镜像:%1 翻转:%2 布防:%3 画质:%4")
                              .arg(scene.mirror ? QStringLiteral("开") : QStringLiteral("关"),
                                   scene.flip ? QStringLiteral("开") : QStringLiteral("关"),
                                   scene.armed ? QStringLiteral("开") : QStringLiteral("关"),
                                   scene.quality.isEmpty() ? QStringLiteral("-") : scene.quality);
    const int bottom = h - 2 * smallLine - margin;
    p.drawText(QRect(margin, bottom, w - 2 * margin, smallLine), Qt::AlignLeft | Qt::AlignVCenter, head);
    p.drawText(QRect(margin, bottom + smallLine, w - 2 * margin, smallLine), Qt::AlignLeft | Qt::AlignVCenter, state);
    if (scene.alarm) {
        p.setPen(QColor(255, 60, 60));
        p.setFont(bigFont_);
        // The alarm text is centred on the same line as the right-aligned camera name.
        p.drawText(QRect(margin, margin, w - 2 * margin, bigLine), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("报警 ALARM"));
    }
}

// Each 2x2 block gives four luma samples and one chroma pair taken from the block's average
// colour. The caller's planes must hold width x height luma bytes and (width/2) x (height/2) bytes
// for each chroma plane at the given strides.
void CScenePainter::ToYuv420(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride) const {
    const int w = image_.width(), h = image_.height();
    for (int row = 0; row < h; row += 2) {
        const auto* top = reinterpret_cast<const QRgb*>(image_.constScanLine(row));
        const auto* bottom = reinterpret_cast<const QRgb*>(image_.constScanLine(row + 1));
        uint8_t* yTop = y + row * yStride;
        uint8_t* yBottom = yTop + yStride;
        uint8_t* uRow = u + (row / 2) * uStride;
        uint8_t* vRow = v + (row / 2) * vStride;
        for (int col = 0; col < w; col += 2) {
            int sumR = 0, sumG = 0, sumB = 0;
            const QRgb pixels[4] = {top[col], top[col + 1], bottom[col], bottom[col + 1]};
            uint8_t* targets[4] = {yTop + col, yTop + col + 1, yBottom + col, yBottom + col + 1};
            // This is integer BT.601 studio range: white (255,255,255) gives (220*255 + 128) >> 8
            // = 219, plus 16 = 235, and black gives 16.
            for (int i = 0; i < 4; ++i) {
                const int r = qRed(pixels[i]), g = qGreen(pixels[i]), b = qBlue(pixels[i]);
                *targets[i] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
                sumR += r;
                sumG += g;
                sumB += b;
            }
            // The averages truncate. Any grey gives U = V = 128, because the coefficients of each
            // chroma row sum to zero.
            const int r = sumR / 4, g = sumG / 4, b = sumB / 4;
            uRow[col / 2] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            vRow[col / 2] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
}

}  // namespace vm::camsim
