#pragma once
// The control commands of a camsim run ("stop 1", "alarm 0 on", ...), read line by line from
// stdin and, when asked for, from a TCP control port on 127.0.0.1. Every command is answered with
// one line starting "ok" or "error" on the channel it came from.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::camsim {

class CSimCamera;

class CCamsimControl {
public:
    explicit CCamsimControl(std::vector<CSimCamera*> cameras);
    ~CCamsimControl();
    CCamsimControl(const CCamsimControl&) = delete;
    CCamsimControl& operator=(const CCamsimControl&) = delete;

    // The line that introduces camera `index` ("camera 0 serial ... name ...").
    std::string CameraLine(std::size_t index) const;
    // Runs one command; returns the answer (one or more lines, each ended by '\n').
    std::string Execute(const std::string& line);

    void StartStdin();
    // Opens the control port (0: a free one); returns the port or -1.
    int StartPort(int port);
    bool QuitRequested() const { return quit_.load(); }

private:
    void StdinLoop();
    void PortLoop();

    std::vector<CSimCamera*> cameras_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> stop_{false};
    std::mutex executeMutex_;
    std::thread stdinThread_;
    std::thread portThread_;
    int listener_ = -1;
};

}  // namespace vm::camsim
