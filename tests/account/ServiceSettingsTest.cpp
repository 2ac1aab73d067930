/*
 * Tests CServiceSettings against its ini file in the program folder. Each test starts and ends
 * without that file, writes keys through CProfileIni, then constructs a CServiceSettings and
 * checks what it reports. The cases are the defaults, empty host values, parsed values with an
 * over-long host, and the switch between host slots after failures.
 */
#include "client/account/CServiceSettings.h"
#include "client/platform/CProfileIni.h"
#include "client/platform/CProgramFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace vm {
namespace {

struct ServiceSettingsTest : ::testing::Test {
    // Points at the file CServiceSettings reads; removing it in both SetUp and TearDown keeps one
    // test's values out of the next.
    std::filesystem::path ini = CProgramFolder::File(CServiceSettings::kFileName);
    void SetUp() override { std::filesystem::remove(ini); }
    void TearDown() override { std::filesystem::remove(ini); }
    // ASSERT_TRUE inside a helper returns only from Write, so the test body goes on after a failed
    // write.
    void Write(const char* key, const std::string& value) {
        ASSERT_TRUE(CProfileIni::WriteString(ini, CServiceSettings::kSection, key, value));
    }
};

TEST_F(ServiceSettingsTest, WithoutTheFileEveryKeyTakesItsDefaultAndBothSlotsNameThePrimaryHost) {
    CServiceSettings settings;
    EXPECT_EQ(settings.registerPort(), 5560);
    EXPECT_EQ(settings.loginPort(), 5590);
    EXPECT_EQ(settings.deviceGetPort(), 8629);
    EXPECT_EQ(settings.deviceSetPort(), 8628);
    EXPECT_FALSE(settings.liteMode());
    EXPECT_EQ(settings.largeVideoSecond(), 120);
    for (int slot : {0, 1}) {
        EXPECT_STREQ(settings.loginHost(slot), CServiceSettings::kPrimaryLoginHost);
        EXPECT_STREQ(settings.registerHost(slot), CServiceSettings::kPrimaryRegisterHost);
    }
}

// An empty value counts as absent, and slot 1 then falls back to the secondary host, whereas with
// no file both slots name the primary.
TEST_F(ServiceSettingsTest, EmptyHostValuesFallBackPerSlot) {
    for (const char* key : {"RegisterIP", "RegisterIP1", "LoginIP", "LoginIP1"}) Write(key, "");
    CServiceSettings settings;
    EXPECT_STREQ(settings.registerHost(0), CServiceSettings::kPrimaryRegisterHost);
    EXPECT_STREQ(settings.registerHost(1), CServiceSettings::kSecondaryRegisterHost);
    EXPECT_STREQ(settings.loginHost(0), CServiceSettings::kPrimaryLoginHost);
    EXPECT_STREQ(settings.loginHost(1), CServiceSettings::kSecondaryLoginHost);
}

TEST_F(ServiceSettingsTest, ValuesAreReadAndLongHostsCutToTheirSlot) {
    Write("Registerport", "6000");
    Write("Loginport", "6001");
    Write("DeviceGetPort", "7001");
    Write("DeviceSetPort", "7002");
    // A non-zero UseLiteVersion turns lite mode on and also sets liteSeconds: 45 gives liteMode()
    // true and liteSeconds() 45.
    Write("UseLiteVersion", "45");
    Write("LargeVideoSecond", "30");
    Write("LoginIP", "127.0.0.1");
    // 2000 characters do not fit the slot; loginHost(1) keeps kHostSlotSize - 1 of them, leaving
    // room for the terminating zero.
    Write("LoginIP1", std::string(2000, 'h'));
    CServiceSettings settings;
    EXPECT_EQ(settings.registerPort(), 6000);
    EXPECT_EQ(settings.loginPort(), 6001);
    EXPECT_EQ(settings.deviceGetPort(), 7001);
    EXPECT_EQ(settings.deviceSetPort(), 7002);
    EXPECT_TRUE(settings.liteMode());
    EXPECT_EQ(settings.liteSeconds(), 45);
    EXPECT_EQ(settings.largeVideoSecond(), 30);
    EXPECT_STREQ(settings.loginHost(0), "127.0.0.1");
    EXPECT_EQ(std::string(settings.loginHost(1)), std::string(CServiceSettings::kHostSlotSize - 1, 'h'));
}

// CountFailure moves the login and register hosts together: two failures go from slot 0 to 1 and
// back to 0, and the counter reaches 2.
TEST_F(ServiceSettingsTest, EachFailureSwitchesBothPairsToTheOtherSlot) {
    Write("LoginIP", "login-a");
    Write("LoginIP1", "login-b");
    Write("RegisterIP", "register-a");
    Write("RegisterIP1", "register-b");
    CServiceSettings settings;
    EXPECT_STREQ(settings.CurrentLoginHost(), "login-a");
    EXPECT_STREQ(settings.CurrentRegisterHost(), "register-a");
    settings.CountFailure();
    EXPECT_STREQ(settings.CurrentLoginHost(), "login-b");
    EXPECT_STREQ(settings.CurrentRegisterHost(), "register-b");
    settings.CountFailure();
    EXPECT_STREQ(settings.CurrentLoginHost(), "login-a");
    EXPECT_EQ(settings.failureCount(), 2);
}

}  // namespace
}  // namespace vm
