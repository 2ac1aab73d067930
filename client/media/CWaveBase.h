#pragma once
// Common base of the audio player and the talk-back recorder; only the virtual destructor.
namespace vm {

class CWaveBase {
public:
    CWaveBase() = default;
    virtual ~CWaveBase() = default;
    CWaveBase(const CWaveBase&) = delete;
    CWaveBase& operator=(const CWaveBase&) = delete;
};

}  // namespace vm
