/*
 * Tests CAppSettings on two stores: a 1768-byte binary record in a registry value, with fields at
 * fixed offsets, and the ShowAlarm flag in CameraClient.ini. SetUp deletes both, so each Load
 * starts from nothing or from the bytes a test wrote.
 */
#include "client/account/CAppSettings.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"
#include "client/platform/CRegisterAX.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vm {
namespace {

struct SettingsTest : ::testing::Test {
    CRegisterAX key{CAppSettings::kRegistryKey};
    void SetUp() override {
        key.Delete(CAppSettings::kRegistryValue);
        std::filesystem::remove(CProgramFolder::File("CameraClient.ini"));
    }
};

TEST_F(SettingsTest, FirstRunAppliesTheDefaults) {
    CAppSettings settings;
    settings.Load();
    const SettingsRecord& r = settings.Record();
    EXPECT_EQ(r.checkNewVersions, 1);
    EXPECT_EQ(r.segmentMinutes, 60);
    EXPECT_EQ(r.localMainStream, 1);
    EXPECT_EQ(r.remoteMainStream, 0);
    EXPECT_EQ(r.alarmFlashing, 0);
    EXPECT_STREQ(r.countryCode, "0086");
    EXPECT_STREQ(r.areaCode, "0755");
    EXPECT_EQ(settings.RecordFolder(), CProgramFolder::Home() / "ZephyrRecord");
}

// The folder text makes the record count as set, so no defaults apply and checkNewVersions stays
// 0. After the folder is cleared and saved, the next Load applies the defaults again, segment
// minutes 60 included.
TEST_F(SettingsTest, StoredRecordIsReadAtItsOffsetsAndClearedFolderRestoresDefaults) {
    std::vector<std::uint8_t> bytes(1768, 0);
    bytes[4] = 15;    // segment minutes
    bytes[16] = 1;    // alarm flashing
    bytes[36] = 1;    // I-frames only
    std::memcpy(bytes.data() + 72, "/srv/rec", 8);
    key.Write(CAppSettings::kRegistryValue, CRegisterAX::REG_BINARY, bytes.data(), bytes.size());

    CAppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.Record().segmentMinutes, 15);
    EXPECT_EQ(settings.Record().alarmFlashing, 1);
    EXPECT_EQ(settings.Record().localIFrameOnly, 1);
    EXPECT_EQ(settings.Record().checkNewVersions, 0);  // not a default: the folder was set
    EXPECT_EQ(settings.RecordFolder(), "/srv/rec");

    settings.Record().recordFolder[0] = '\0';
    ASSERT_TRUE(settings.Save());
    settings.Load();
    EXPECT_EQ(settings.Record().segmentMinutes, 60);
    EXPECT_EQ(settings.Record().checkNewVersions, 1);
}

TEST_F(SettingsTest, AnOversizedValueIsNotReadBeyondTheRecord) {
    // Only the record's length of these 4000 bytes is read. The zero at 72 + 511 ends the folder
    // at 511 characters, and 0x41 bytes give segmentMinutes 0x41414141.
    std::vector<std::uint8_t> bytes(4000, 0x41);
    bytes[72 + 511] = 0;
    key.Write(CAppSettings::kRegistryValue, CRegisterAX::REG_BINARY, bytes.data(), bytes.size());
    CAppSettings settings;
    settings.Load();
    EXPECT_EQ(settings.Record().segmentMinutes, 0x41414141);
    EXPECT_EQ(std::strlen(settings.Record().recordFolder), 511u);
}

TEST_F(SettingsTest, SaveWritesTheWholeRecord) {
    CAppSettings settings;
    settings.Load();
    settings.Record().segmentMinutes = 5;
    ASSERT_TRUE(settings.Save());
    const auto stored = key.Read(CAppSettings::kRegistryValue);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, CRegisterAX::REG_BINARY);
    ASSERT_EQ(stored->data.size(), 1768u);
    EXPECT_EQ(stored->data[4], 5);
    // The default country code and its terminator sit at offset 584.
    EXPECT_EQ(std::memcmp(stored->data.data() + 584, "0086", 5), 0);
}

TEST_F(SettingsTest, ShowAlarmLivesInCameraClientIni) {
    CAppSettings settings;
    settings.LoadShowAlarm();
    // With the ini removed, ShowAlarm starts false. Saving writes "1" under [Other], and a new
    // object loads it back.
    EXPECT_FALSE(settings.ShowAlarm());
    settings.SetShowAlarm(true);
    ASSERT_TRUE(settings.SaveShowAlarm());
    EXPECT_EQ(CProfileIni::GetString(CProgramFolder::File("CameraClient.ini"), "Other", "ShowAlarm", ""), "1");
    CAppSettings again;
    again.LoadShowAlarm();
    EXPECT_TRUE(again.ShowAlarm());
}

}  // namespace
}  // namespace vm
