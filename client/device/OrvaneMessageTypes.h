#pragma once
// Message types of the device connection (header bytes 4-7). Every command and stream connection
// to a camera speaks these; COrvaneProtocolAX frames them.
#include <cstdint>

namespace vm {

constexpr std::uint16_t MSG_STREAM_CONTROL = 0x0008;  // client -> camera: stream start/stop
constexpr std::uint16_t MSG_STREAM_DATA = 0x0009;     // camera -> client: "Data", frames back to back
constexpr std::uint16_t MSG_COMMAND = 0x0010;         // client -> camera: "Command_Param" and params
constexpr std::uint16_t MSG_COMMAND_REPLY = 0x0011;   // camera -> client: "Ret", "Command_Param", ...
constexpr std::uint16_t MSG_LOGIN = 0x2001;           // client -> camera: UserName, Password, DeviceSerial
constexpr std::uint16_t MSG_LOGIN_REPLY = 0x2002;     // camera -> client: "Ret", maybe "ErrorInfo"
constexpr std::uint16_t MSG_HEARTBEAT = 0x2003;       // client -> camera: no fields

}  // namespace vm
