#pragma once
// The camera's main parameter block: 1088 bytes, little-endian, byte-packed. It travels in reply
// 3301 / command 3302 of the command session and as a UDP datagram on the local network. Text
// fields are zero-terminated 8-bit strings in the ANSI code page unless noted. The reserved ranges
// are sent back exactly as received.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace vm {

static_assert(std::endian::native == std::endian::little, "parameter blocks are little-endian");

// Command codes in the first int32 of a block.
constexpr std::int32_t kParamRequestReports = 86;   // "VexaGet": every camera reports its block
constexpr std::int32_t kParamReport = 87;           // a camera's report of its main block
constexpr std::int32_t kParamMobileCamera = 88;     // in a report: block of a mobile-network camera
constexpr std::int32_t kParamSetMobile = 128;       // "VexaSetInfo" for the second (mobile) block
constexpr std::int32_t kParamRequestMobile = 129;   // request for the mobile report, "3G" at 52
constexpr std::int32_t kParamSetMain = 135;         // "VexaSetInfo" for the main block
constexpr char kParamNameSet[] = "VexaSetInfo";
constexpr char kParamNameGet[] = "VexaGet";

// Values of systemCommand (offset 1008).
constexpr std::uint8_t kSystemCommandNone = 0;
constexpr std::uint8_t kSystemCommandFactoryReset = 1;
constexpr std::uint8_t kSystemCommandReboot = 2;

#pragma pack(push, 1)

// One of the eight recording plans.
struct PlanEntry {
    std::uint8_t mode;          // 0 off, 1 scheduled, 2 on alarm
    std::uint8_t days;          // 1-7 Monday..Sunday, 8 every day, 9 working days
    std::uint8_t startHour, startMinute, startSecond;
    std::uint8_t lengthHours, lengthMinutes, lengthSeconds;  // 24 h = the whole day
};
static_assert(sizeof(PlanEntry) == 8);

struct DeviceParamBlock {
    std::int32_t command;              // command code
    char commandName[12];              // "VexaSetInfo" / "VexaGet"
    std::uint8_t reserved16[12];
    char deviceName[48];               // UTF-8; at most 18 bytes accepted from the user
    char wiredIp[16];                  // also the key that matches a report to an open dialog
    char wiredMask[16];
    char wiredGateway[16];
    std::uint8_t reserved124[16];
    std::uint8_t wiredMac[6];
    std::uint8_t reserved146[2];
    std::uint8_t wifiMac[6];
    std::uint8_t reserved154[2];
    std::int32_t wiredDhcp;
    std::uint8_t reserved160[12];
    char dns[16];
    std::uint8_t reserved188[44];
    char password[16];                 // current device password
    char firmwareVersion[8];
    char apPassword[32];               // the camera's own access point
    char serial[64];
    std::int32_t wifiDhcp;
    std::int32_t wifiClientMode;
    std::int32_t wifiSecurity;         // 0 WEP, 1 WPA-PSK, 2 WPA2-PSK, 3 NONE
    char wifiIp[16];
    std::uint8_t reserved380[4];
    char wifiSsid[128];
    char wifiKey[64];
    std::uint8_t reserved576[4];
    char wifiMask[16];
    char wifiGateway[16];
    char wifiDns[16];
    std::uint8_t reserved628[20];
    std::int32_t resolution;           // resolution code
    std::int32_t mirror;
    std::int32_t flip;
    std::uint8_t reserved660[4];
    std::int32_t stream1BitRate;       // kbit/s
    std::uint8_t reserved668[2];
    std::int16_t stream1FrameRate;     // index: 30, 24, 15, 8 frames/s
    std::int32_t stream2BitRate;
    std::uint8_t reserved676[2];
    std::int16_t stream2FrameRate;     // index: 15, 8, 5, 3 frames/s
    std::int32_t mainsFrequency;       // 0 = 60 Hz, 1 = 50 Hz
    std::int32_t passwordChange;       // 1: newPassword is valid
    char newPassword[16];
    std::uint8_t reserved704[4];
    std::int32_t audioOn;
    std::uint8_t alarmInputBits;       // bit 0 input triggers alarms, bit 1 simultaneous mode
    std::uint8_t inputTriggerCloses;   // 1 contact closes, 0 opens
    std::uint8_t ioOutputLinkage;
    std::uint8_t ioOutputCloses;
    std::uint8_t oneKeyArming;
    std::uint8_t ptzType;              // index into "9600", "4800", ..., "Motor_out"
    std::int16_t cloudSnapshotMinutes; // 0 = off
    std::uint8_t audioFormat;          // 0 G711, 1 AAC, 2 ADPCM, 3 PCM
    std::uint8_t cloudLocation;        // 1 card, 2 server, 3 both, 0 none
    std::uint8_t cloudStream;          // 0 main, 1 sub
    std::uint8_t cloudRecordLength[2]; // unaligned int16: use CloudRecordLength()
    std::uint8_t reserved725[12];
    std::uint8_t rtspOn;
    std::uint8_t reserved738[3];
    std::uint8_t infraRed;             // 0 automatic, 1 on, 2 off
    std::uint8_t reserved742[2];
    std::int32_t cloudSnapshot1;       // seconds after midnight; 0 = off
    std::int32_t cloudSnapshot2;
    std::uint8_t reserved752[6];
    std::uint8_t alarmSound;
    std::uint8_t alarmRecordLength;    // 0 10 s, 1 30 s, 2 1 min, 3 5 min, 4 10 min, 5 unlimited
    std::uint8_t alarmRecordFtp;
    std::uint8_t alarmRecordCard;
    std::uint8_t uploadServerKind;     // 1 = FTP
    char ftpServer[37];
    char ftpUser[16];
    char ftpPassword[16];
    std::int32_t ftpPort;
    std::uint8_t accountData[100];     // written by the account service when it binds the camera
    char rtmpUrl[64];
    std::uint8_t motionOn;
    std::uint8_t reserved1001;
    std::uint8_t motionSensitivity;    // 0 high, 1 medium, 2 low
    std::uint8_t reserved1003;
    char motionArea[3];                // three hex digits, 4 cells each
    std::uint8_t reserved1007;
    std::uint8_t systemCommand;        // kSystemCommand*
    std::uint8_t rtmpBits;             // bit 0 RTMP push on; bits 1-7 snapshot e-mail interval
    std::uint8_t rtmpStream;           // 0 main, 1 sub, 2 none
    std::uint8_t timeZone;             // bits 0-6 zone index; bit 7 set when the client writes it
    std::int32_t year;
    std::uint8_t month;                // 1-12; bit 7 set while a set block is sent
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;
    std::uint8_t cardState;            // 3 = card present
    std::uint8_t scheduledFtp;
    std::uint8_t scheduledCard;        // memory card / RTMP
    PlanEntry plans[8];

    std::int16_t CloudRecordLength() const {
        return static_cast<std::int16_t>(cloudRecordLength[0] | (cloudRecordLength[1] << 8));
    }
    void SetCloudRecordLength(std::int16_t code) {
        const auto bits = static_cast<std::uint16_t>(code);
        cloudRecordLength[0] = static_cast<std::uint8_t>(bits & 0xFF);
        cloudRecordLength[1] = static_cast<std::uint8_t>(bits >> 8);
    }
};

#pragma pack(pop)

static_assert(sizeof(DeviceParamBlock) == 1088);
static_assert(offsetof(DeviceParamBlock, command) == 0);
static_assert(offsetof(DeviceParamBlock, commandName) == 4);
static_assert(offsetof(DeviceParamBlock, deviceName) == 28);
static_assert(offsetof(DeviceParamBlock, wiredIp) == 76);
static_assert(offsetof(DeviceParamBlock, wiredMask) == 92);
static_assert(offsetof(DeviceParamBlock, wiredGateway) == 108);
static_assert(offsetof(DeviceParamBlock, wiredMac) == 140);
static_assert(offsetof(DeviceParamBlock, wifiMac) == 148);
static_assert(offsetof(DeviceParamBlock, wiredDhcp) == 156);
static_assert(offsetof(DeviceParamBlock, dns) == 172);
static_assert(offsetof(DeviceParamBlock, password) == 232);
static_assert(offsetof(DeviceParamBlock, firmwareVersion) == 248);
static_assert(offsetof(DeviceParamBlock, apPassword) == 256);
static_assert(offsetof(DeviceParamBlock, serial) == 288);
static_assert(offsetof(DeviceParamBlock, wifiDhcp) == 352);
static_assert(offsetof(DeviceParamBlock, wifiClientMode) == 356);
static_assert(offsetof(DeviceParamBlock, wifiSecurity) == 360);
static_assert(offsetof(DeviceParamBlock, wifiIp) == 364);
static_assert(offsetof(DeviceParamBlock, wifiSsid) == 384);
static_assert(offsetof(DeviceParamBlock, wifiKey) == 512);
static_assert(offsetof(DeviceParamBlock, wifiMask) == 580);
static_assert(offsetof(DeviceParamBlock, wifiGateway) == 596);
static_assert(offsetof(DeviceParamBlock, wifiDns) == 612);
static_assert(offsetof(DeviceParamBlock, resolution) == 648);
static_assert(offsetof(DeviceParamBlock, mirror) == 652);
static_assert(offsetof(DeviceParamBlock, flip) == 656);
static_assert(offsetof(DeviceParamBlock, stream1BitRate) == 664);
static_assert(offsetof(DeviceParamBlock, stream1FrameRate) == 670);
static_assert(offsetof(DeviceParamBlock, stream2BitRate) == 672);
static_assert(offsetof(DeviceParamBlock, stream2FrameRate) == 678);
static_assert(offsetof(DeviceParamBlock, mainsFrequency) == 680);
static_assert(offsetof(DeviceParamBlock, passwordChange) == 684);
static_assert(offsetof(DeviceParamBlock, newPassword) == 688);
static_assert(offsetof(DeviceParamBlock, audioOn) == 708);
static_assert(offsetof(DeviceParamBlock, alarmInputBits) == 712);
static_assert(offsetof(DeviceParamBlock, inputTriggerCloses) == 713);
static_assert(offsetof(DeviceParamBlock, ioOutputLinkage) == 714);
static_assert(offsetof(DeviceParamBlock, ioOutputCloses) == 715);
static_assert(offsetof(DeviceParamBlock, oneKeyArming) == 716);
static_assert(offsetof(DeviceParamBlock, ptzType) == 717);
static_assert(offsetof(DeviceParamBlock, cloudSnapshotMinutes) == 718);
static_assert(offsetof(DeviceParamBlock, audioFormat) == 720);
static_assert(offsetof(DeviceParamBlock, cloudLocation) == 721);
static_assert(offsetof(DeviceParamBlock, cloudStream) == 722);
static_assert(offsetof(DeviceParamBlock, cloudRecordLength) == 723);
static_assert(offsetof(DeviceParamBlock, rtspOn) == 737);
static_assert(offsetof(DeviceParamBlock, infraRed) == 741);
static_assert(offsetof(DeviceParamBlock, cloudSnapshot1) == 744);
static_assert(offsetof(DeviceParamBlock, cloudSnapshot2) == 748);
static_assert(offsetof(DeviceParamBlock, alarmSound) == 758);
static_assert(offsetof(DeviceParamBlock, alarmRecordLength) == 759);
static_assert(offsetof(DeviceParamBlock, alarmRecordFtp) == 760);
static_assert(offsetof(DeviceParamBlock, alarmRecordCard) == 761);
static_assert(offsetof(DeviceParamBlock, uploadServerKind) == 762);
static_assert(offsetof(DeviceParamBlock, ftpServer) == 763);
static_assert(offsetof(DeviceParamBlock, ftpUser) == 800);
static_assert(offsetof(DeviceParamBlock, ftpPassword) == 816);
static_assert(offsetof(DeviceParamBlock, ftpPort) == 832);
static_assert(offsetof(DeviceParamBlock, accountData) == 836);
static_assert(offsetof(DeviceParamBlock, rtmpUrl) == 936);
static_assert(offsetof(DeviceParamBlock, motionOn) == 1000);
static_assert(offsetof(DeviceParamBlock, motionSensitivity) == 1002);
static_assert(offsetof(DeviceParamBlock, motionArea) == 1004);
static_assert(offsetof(DeviceParamBlock, systemCommand) == 1008);
static_assert(offsetof(DeviceParamBlock, rtmpBits) == 1009);
static_assert(offsetof(DeviceParamBlock, rtmpStream) == 1010);
static_assert(offsetof(DeviceParamBlock, timeZone) == 1011);
static_assert(offsetof(DeviceParamBlock, year) == 1012);
static_assert(offsetof(DeviceParamBlock, month) == 1016);
static_assert(offsetof(DeviceParamBlock, day) == 1017);
static_assert(offsetof(DeviceParamBlock, hour) == 1018);
static_assert(offsetof(DeviceParamBlock, minute) == 1019);
static_assert(offsetof(DeviceParamBlock, second) == 1020);
static_assert(offsetof(DeviceParamBlock, cardState) == 1021);
static_assert(offsetof(DeviceParamBlock, scheduledFtp) == 1022);
static_assert(offsetof(DeviceParamBlock, scheduledCard) == 1023);
static_assert(offsetof(DeviceParamBlock, plans) == 1024);

}  // namespace vm
