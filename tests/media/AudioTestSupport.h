#pragma once
// Tones, AAC streams made from them, and a frequency probe for the audio tests.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vm::test {

// `seconds` of a mono sine tone as 16-bit samples.
std::vector<std::int16_t> MakeTone(int sampleRate, double frequency, double seconds, double amplitude);
// The same samples as the native-endian bytes a capture device delivers.
std::vector<std::uint8_t> AsBytes(const std::vector<std::int16_t>& samples);

// The ADTS frames (header included) our encoder makes of `samples`, one vector per frame.
std::vector<std::vector<std::uint8_t>> EncodeFrames(const std::vector<std::int16_t>& samples, int sampleRate);
std::vector<std::uint8_t> Concatenate(const std::vector<std::vector<std::uint8_t>>& frames, std::size_t first,
                                      std::size_t count);

// Walks back-to-back ADTS frames; returns the number of frames when every header is valid and
// the frame lengths chain exactly to the end of the buffer, else -1.
int CountChainedAdtsFrames(const std::vector<std::uint8_t>& bytes, int expectedRate);

// Power of `frequency` in channel `channel` of interleaved samples (Goertzel), per sample.
double TonePower(const std::vector<std::int16_t>& interleaved, int channels, int channel, int sampleRate,
                 double frequency);
double Rms(const std::vector<std::int16_t>& interleaved, int channels, int channel);

}  // namespace vm::test
