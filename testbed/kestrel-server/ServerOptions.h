#pragma once
// What kestrel-server is asked to do by its command line.
#include <string>
#include <vector>

namespace vm::kserver {

struct DemoDevice {
    std::string hid;
    std::string name;  // UTF-8
    std::string url;
};

struct ServerOptions {
    std::string dbPath;
    int loginPort = 5590;     // the client's default "Loginport"
    int registerPort = 5560;  // the client's default "Registerport"
    int controlPort = -1;     // -1: no control port (stdin only)
    int expireSeconds = 30;   // heartbeat interval told to the client
    int probeMs = 2000;       // period of the reachability probe
    bool probeAnyHost = false;
    bool seedDemo = false;
    std::vector<DemoDevice> demoDevices;
    bool help = false;
};

}  // namespace vm::kserver
