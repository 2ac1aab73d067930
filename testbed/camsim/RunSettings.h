#pragma once
// Settings of one camsim run that every camera shares.
#include <string>

namespace vm::camsim {

struct RunSettings {
    std::string talkDumpDir;  // talk-back audio received by camera N goes to <dir>/<serial>-talk.aac
    std::string dumpH264Dir;  // encoded live video goes to <dir>/<serial>-main.h264 / -sub.h264
    std::string cardLastDay;  // "YYYYMMDD"; empty: today
    int cardDays = 3;
    int restartDelayMs = 3000;  // pause of a reboot or factory reset
    bool verbose = false;
};

}  // namespace vm::camsim
