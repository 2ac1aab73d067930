/*
 * Wraps one FAAD2 decoder handle for a single AAC stream. The constructor opens and configures it,
 * the first payload given to Decode initialises it from its header, and each later payload is
 * decoded frame by frame into one PCM vector.
 */
#include "client/media/CAacDecoder.h"

#include <neaacdec.h>

namespace vm {

CAacDecoder::CAacDecoder() : handle_(NeAACDecOpen()) {
    if (handle_ == nullptr) return;
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(handle_);
    // These defaults apply only where the stream header does not say otherwise; the output is
    // fixed at 16-bit samples, which matches the int16 copy in Decode.
    config->defObjectType = LC;
    config->defSampleRate = 16000;
    config->outputFormat = FAAD_FMT_16BIT;
    NeAACDecSetConfiguration(handle_, config);
}

CAacDecoder::~CAacDecoder() {
    if (handle_ != nullptr) NeAACDecClose(handle_);
}

bool CAacDecoder::Decode(const std::uint8_t* payload, std::size_t size, std::vector<std::int16_t>& pcm) {
    pcm.clear();
    if (handle_ == nullptr || payload == nullptr || size == 0) return false;
    if (!initialised_) {
        initialised_ = Initialise(payload, size);
        // The initialising payload's own audio is not decoded; a failed initialisation leaves
        // initialised_ false, so the next payload tries again.
        return false;
    }
    // FAAD2 takes a non-const buffer (it never writes to it) and a 32-bit size.
    auto* data = const_cast<unsigned char*>(payload);
    std::size_t position = 0;
    while (position < size) {
        NeAACDecFrameInfo info{};
        const auto remaining = static_cast<unsigned long>(size - position);
        void* samples = NeAACDecDecode(handle_, &info, data + position, remaining);
        if (info.error != 0) {
            pcm.clear();
            return false;
        }
        // A decode that consumes nothing would otherwise repeat on the same bytes forever.
        if (info.bytesconsumed == 0) break;
        position += info.bytesconsumed;
        sampleRate_ = info.samplerate;
        channels_ = info.channels;
        const std::size_t bytes = info.samples * sizeof(std::int16_t);
        // info.samples counts every channel: a 1024-sample stereo frame is 4096 bytes, so about
        // 256 such frames fit under the 1 MiB cap.
        if (samples != nullptr && pcm.size() * sizeof(std::int16_t) + bytes <= kMaxPcmBytesPerPayload) {
            const auto* first = static_cast<const std::int16_t*>(samples);
            pcm.insert(pcm.end(), first, first + info.samples);
        }
    }
    return !pcm.empty();
}

bool CAacDecoder::Initialise(const std::uint8_t* payload, std::size_t size) {
    unsigned long sampleRate = 0;
    unsigned char channels = 0;
    auto* data = const_cast<unsigned char*>(payload);
    if (NeAACDecInit(handle_, data, static_cast<unsigned long>(size), &sampleRate, &channels) < 0) return false;
    sampleRate_ = sampleRate;
    channels_ = channels;
    return true;
}

}  // namespace vm
