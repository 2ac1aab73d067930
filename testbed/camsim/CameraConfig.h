#pragma once
// How one simulated camera is set up: identity, credentials, streams, model and the faults it
// injects for tests. Filled from the command line and the optional configuration file.
#include <cstdint>
#include <string>

namespace vm::camsim {

struct StreamConfig {
    int width = 352;
    int height = 288;
    int fps = 15;
    int kbps = 120;
};

struct FaultConfig {
    bool refuse = false;          // nothing listens: connections are refused
    bool mute = false;            // connections are accepted and never answered
    int closeAfter = 0;           // close a connection after this many received messages (0: never)
    int delayMs = 0;              // every reply waits this long
    std::string ret = "1";        // "Ret" of every login and command reply
    bool oversize = false;        // replies carry a body above the 327,678-byte limit
    int corruptEvery = 0;         // every Nth video frame has damaged payload bytes
    int truncateEvery = 0;        // every Nth video frame is cut short of its declared size
    bool pauseTimestamps = false; // frame timestamps stop advancing
};

struct CameraConfig {
    int index = 0;
    std::string serial;           // 12 characters
    std::string name;             // UTF-8
    std::string user = "admin";
    std::string password = "123456";
    std::string bind = "127.0.0.1";
    std::uint16_t port = 0;       // 0: a free port
    StreamConfig mainStream{1280, 720, 20, 1000};
    StreamConfig subStream{352, 288, 15, 120};
    int audioRate = 8000;
    bool mobile = false;          // mobile-network (3G/4G) model
    bool discovery = true;
    bool card = true;
    int alarmEverySeconds = 0;    // 0: no simulated alarms
    int alarmLengthSeconds = 10;
    FaultConfig faults;
};

}  // namespace vm::camsim
