// tamrec against the camera simulator: the recording reads back record by record, starts with a
// key frame and its video decodes; the snapshot is a JPEG of the picture's size.
#include "client/media/MediaFrame.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fstream>
#include <iterator>

namespace vm {
namespace {

// One frame header from the file together with exactly payloadSize bytes that follow it.
struct Record {
    MediaFrameHeader header;
    std::string payload;
};

// Reads every record of a ".264" file; false when the file does not end at a record boundary.
bool ReadRecords(const std::string& path, std::vector<Record>& records) {
    std::ifstream in(path, std::ios::binary);
    // A missing or empty file gives an empty string, so the loop never runs and the function
    // returns true with no records.
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::size_t at = 0;
    while (at + MediaFrameHeader::kSize <= bytes.size()) {
        Record record;
        record.header = MediaFrameHeader::ReadLittleEndian(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at);
        at += MediaFrameHeader::kSize;
        // Comparing against the bytes left, rather than adding to at, cannot overflow. A payload
        // that runs past the end fails the read.
        if (record.header.payloadSize > bytes.size() - at) return false;
        record.payload = bytes.substr(at, record.header.payloadSize);
        at += record.header.payloadSize;
        records.push_back(std::move(record));
    }
    // Leftover bytes shorter than a header leave at below the size, so the file is rejected.
    return at == bytes.size();
}

// Pictures libavcodec gets from the video records, decoded on their own.
int DecodePictures(const std::vector<Record>& records) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // -1 reports that no H.264 decoder could be opened. The caller's comparison then fails for two
    // or more video records.
    if (avcodec_open2(context, codec, nullptr) < 0) return -1;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int pictures = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            // Only pictures of 352x288 count, the same size the snapshot is checked against.
            if (frame->width == 352 && frame->height == 288) ++pictures;
        }
    };
    for (const Record& record : records) {
        if (record.header.mediaType != MediaFrameHeader::kVideo) continue;
        // The packet borrows the payload's bytes instead of copying them. The const_cast is needed
        // only because AVPacket's data pointer is not const.
        packet->data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(record.payload.data()));
        packet->size = static_cast<int>(record.payload.size());
        if (avcodec_send_packet(context, packet) == 0) drain();
    }
    // A null packet puts the decoder into draining mode, so frames it still holds come out in the
    // final drain.
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return pictures;
}

TEST(Tamrec, RecordsAndTakesASnapshotFromALiveCamera) {
    test::CamsimProcess camsim;
    ASSERT_TRUE(camsim.Start({"--port", "0", "--no-discovery"})) << camsim.Error();
    const auto& cam = camsim.At(0);
    const auto folder = test::FreshDir("tamrec");
    // tamrec is built beside camsim.
    std::string tamrec = test::CamsimProcess::BinaryPath();
    // Replaces the last "camsim" in the path, which is 6 characters long, with "tamrec".
    tamrec.replace(tamrec.rfind("camsim"), 6, "tamrec");

    QProcess process;
    process.start(QString::fromStdString(tamrec),
                  {QString::fromStdString(cam.Address()), "--user", QString::fromStdString(cam.user), "--password",
                   QString::fromStdString(cam.password), "--serial", QString::fromStdString(cam.serial), "--seconds",
                   "3", "--record", "--snapshot", "--folder", QString::fromStdString(folder.string())});
    // Allows 30 seconds for a 3-second recording plus connection and snapshot.
    ASSERT_TRUE(process.waitForFinished(30000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    SCOPED_TRACE(output.toStdString());
    EXPECT_EQ(process.exitCode(), 0);

    // tamrec's output names the .264 recording, the .jpg snapshot, and the received, decoded and
    // shown frame counts, each on its own line.
    const auto recording = QRegularExpression("^recording (.+\\.264) \\(", QRegularExpression::MultilineOption).match(output);
    const auto snapshot = QRegularExpression("^snapshot (.+\\.jpg)$", QRegularExpression::MultilineOption).match(output);
    const auto counts = QRegularExpression("^frames received (\\d+) decoded (\\d+) shown (\\d+)$",
                                           QRegularExpression::MultilineOption).match(output);
    ASSERT_TRUE(recording.hasMatch());
    ASSERT_TRUE(snapshot.hasMatch());
    ASSERT_TRUE(counts.hasMatch());
    // Capture 3 is the shown count. It must exceed 10 and can never exceed capture 1, the received
    // count.
    EXPECT_GT(counts.captured(3).toInt(), 10);
    EXPECT_LE(counts.captured(3).toInt(), counts.captured(1).toInt());

    const std::string file = recording.captured(1).toStdString();
    // rfind with position 0 is a prefix test: the file must sit under folder/tamrec(serial)/.
    EXPECT_EQ(file.rfind(folder.string() + "/tamrec(" + cam.serial + ")/", 0), 0u);
    std::vector<Record> records;
    ASSERT_TRUE(ReadRecords(file, records));
    ASSERT_GT(records.size(), 10u);
    // The recording must open with a video record flagged as a key frame, so it can be decoded
    // from its start.
    EXPECT_EQ(records.front().header.KeyFrameByte(), 1);
    EXPECT_EQ(records.front().header.mediaType, MediaFrameHeader::kVideo);
    std::size_t video = 0;
    for (const Record& record : records) {
        EXPECT_NE(record.header.rate, 0u);
        if (record.header.mediaType == MediaFrameHeader::kVideo) ++video;
    }
    // Up to two video records may yield no counted picture. For example, with 90 video records at
    // least 88 pictures are required.
    EXPECT_GE(DecodePictures(records), int(video) - 2);

    QImageReader reader(snapshot.captured(1));
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage picture = reader.read();
    EXPECT_EQ(picture.size(), QSize(352, 288));
}

}  // namespace
}  // namespace vm
