#pragma once
// Everything one camsim run is told on its command line and in its configuration file.
#include "testbed/camsim/CameraConfig.h"
#include "testbed/camsim/RunSettings.h"

#include <vector>

namespace vm::camsim {

struct CamsimOptions {
    std::vector<CameraConfig> cameras;
    RunSettings run;
    int durationSeconds = 0;   // 0: until SIGINT/SIGTERM
    int controlPort = -1;      // -1: no control port; 0: a free port (printed)
    bool discovery = true;
    bool help = false;
};

}  // namespace vm::camsim
