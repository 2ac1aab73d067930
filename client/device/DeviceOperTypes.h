#pragma once
// What a device command session requests after login, the command codes it sends and answers it
// reads, and the window messages it posts to its owner.
#include <cstdint>

namespace vm {

enum OperMode : int {
    OPER_MODE_CARD = 0,    // RequestDirList after login
    OPER_MODE_PARAMS = 1,  // RequestParams after login
    OPER_MODE_RFID = 2,    // RequestRfidInfo after login
    OPER_MODE_PLAIN = 4,   // nothing after login
};

// "Command_Param" values.
constexpr int kCmdCard = 3100;          // memory card: "Type" 1 dirs, 2 files, 3 file, 7 hour dir
constexpr int kReplyCard = 3101;
constexpr int kCmdRtmpOn = 3003;
constexpr int kCmdRtmpOff = 3005;
constexpr int kCmdGetParams = 3300;
constexpr int kReplyParams = 3301;
constexpr int kCmdSetParams = 3302;
constexpr int kCmdGetExtParams = 3304;
constexpr int kReplyExtParams = 3305;
constexpr int kCmdSetExtParams = 3306;
constexpr int kCmdGetRfid = 3400;
constexpr int kReplyRfid = 3401;
constexpr int kCmdSetRfid = 3402;

// "Type" of memory-card requests and replies (3100 / 3101).
constexpr int kCardDirList = 1;
constexpr int kCardFileList = 2;
constexpr int kCardFileData = 3;
constexpr int kCardFileEnd = 4;
constexpr int kCardListStatus = 5;
constexpr int kCardNothing = 6;
constexpr int kCardHourDir = 7;

// Posted to the session's owner window.
constexpr unsigned WM_OPER_FILE_LIST = 0x3414;      // file list stored
constexpr unsigned WM_OPER_TRANSFER_DONE = 0x3433;  // download ended, or hour-directory reply
constexpr unsigned WM_OPER_DEVICE_PARAMS = 0x3434;  // wParam: extended area, lParam 3
constexpr unsigned WM_OPER_RFID_INFO = 0x3435;      // wParam: new char[] text, receiver delete[]s it
constexpr unsigned WM_OPER_COMMAND_FAILED = 0x3436; // wParam: the session's mode
constexpr unsigned WM_OPER_LIST_STATUS = 0x3437;    // card reply Type 5

}  // namespace vm
