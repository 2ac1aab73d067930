#pragma once
// The shutter sound played after snapshots: "shutter.wav" of the image folder, played
// asynchronously. Without the file or an audio device nothing is heard and nothing is reported.
namespace vm {

class CShutterSound {
public:
    static constexpr const char* kFileName = "shutter.wav";
    static void Play();
};

}  // namespace vm
