#pragma once
// The control commands of a kestrel-server run (add users, groups and devices, bind, push alarms,
// ask for online states; see --help), read line by line from stdin and, when asked for, from a
// TCP control port on 127.0.0.1. Every command is answered on the channel it came from with lines
// of which the last starts with "ok" or "error".
#include "testbed/kestrel-server/CTcpService.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vm::kserver {

class CAccountStore;
class CLoginServer;
class COnlineProber;

class CServerControl {
public:
    CServerControl(CAccountStore& store, CLoginServer& login, COnlineProber& prober);
    ~CServerControl();
    CServerControl(const CServerControl&) = delete;
    CServerControl& operator=(const CServerControl&) = delete;

    std::string Execute(const std::string& line);
    // Splits a command line into words; a word in double quotes keeps its spaces; inside
    // quotes \n and \r stand for line breaks, and a backslash takes the next character as it is.
    static std::vector<std::string> Words(const std::string& line);

    void StartStdin();
    // Opens the control port (0: a free one); returns the port or -1.
    int StartPort(int port);
    bool QuitRequested() const { return quit_.load(); }
    void Stop();

private:
    void StdinLoop();
    void ServePort(int fd, const std::atomic<bool>& stop);

    CAccountStore& store_;
    CLoginServer& login_;
    COnlineProber& prober_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> stop_{false};
    std::mutex executeMutex_;
    std::thread stdinThread_;
    CTcpService port_;
};

}  // namespace vm::kserver
