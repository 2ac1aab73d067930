#pragma once
// Reads camsim's command line and optional JSON configuration file into CamsimOptions.
#include "testbed/camsim/CamsimOptions.h"

#include <string>

namespace vm::camsim {

class CCommandLine {
public:
    // False with `error` set when an argument or the configuration file is wrong.
    static bool Parse(int argc, char** argv, CamsimOptions& options, std::string& error);
    static const char* HelpText();
    // Applies one fault "KIND[=VALUE]" to `faults`; false for an unknown kind or bad value.
    static bool ApplyFault(const std::string& fault, FaultConfig& faults);
};

}  // namespace vm::camsim
