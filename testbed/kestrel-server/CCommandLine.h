#pragma once
// Reads kestrel-server's command line into ServerOptions.
#include "testbed/kestrel-server/ServerOptions.h"

#include <string>

namespace vm::kserver {

class CCommandLine {
public:
    // False with `error` set when an argument is wrong.
    static bool Parse(int argc, char** argv, ServerOptions& options, std::string& error);
    static const char* HelpText();
    // "[HID/]NAME=URL"; a device without HID gets "DEMO" and an eight-digit number from `index`.
    static bool ParseDemoDevice(const std::string& text, int index, DemoDevice& device);
};

}  // namespace vm::kserver
