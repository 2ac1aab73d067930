/*
 * Tests CRememberedUsers, which keeps remembered logins as one registry value per slot under a
 * fixed key; a CRegisterAX handle on that same key lets the tests inspect and plant raw values.
 * The fixture deletes every slot value before each test, so a test sees only what it writes. Most
 * tests save through one object and load through a second. That shows what persists: order, which
 * fields survive, which malformed values are skipped, how many slots are read back and how
 * overlong credentials are cut.
 */
#include "client/account/CRememberedUsers.h"
#include "client/platform/CRegisterAX.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vm {
namespace {

struct UsersTest : ::testing::Test {
    CRegisterAX key{CRememberedUsers::kRegistryKey};
    CRememberedUsers users;

    void SetUp() override {
        // The bound is inclusive, so ValueName(kSlots) is also cleared, one name past the first
        // kSlots.
        for (int i = 0; i <= CRememberedUsers::kSlots; ++i) key.Delete(CRememberedUsers::ValueName(i));
    }
    // Copies the name into a std::string so EXPECT_EQ compares text rather than pointers.
    std::string NameAt(std::size_t i) const { return users.users()[i]->userName; }
};

TEST_F(UsersTest, ValueNamesAreTwoDigitsAndGrowBeyond) {
    // Indices are zero-padded to two digits, and index 200 widens to three digits rather than
    // being cut.
    EXPECT_EQ(CRememberedUsers::ValueName(0), "TamviewUser00");
    EXPECT_EQ(CRememberedUsers::ValueName(7), "TamviewUser07");
    EXPECT_EQ(CRememberedUsers::ValueName(200), "TamviewUser200");
}

TEST_F(UsersTest, SaveAndLoadKeepOrderAndWholeRecords) {
    // The third argument decides whether the password is kept and the fourth sets autoLogin. The
    // second object below loads both users without SaveUsers being called, so each PrepareLogin
    // writes the list.
    users.PrepareLogin("alice", "pa", true, true);
    users.PrepareLogin("bob", "pb", false, false);
    users.current()->deviceCount = 1;
    std::strcpy(users.current()->deviceIds[0], "ABCDEF012345");

    CRememberedUsers loaded;
    loaded.LoadUsers();
    ASSERT_EQ(loaded.users().size(), 2u);
    // The latest login sits in slot 0. current() is not stored, so a fresh load has none.
    EXPECT_STREQ(loaded.users()[0]->userName, "bob");
    EXPECT_STREQ(loaded.users()[0]->password, "");  // not remembered
    EXPECT_STREQ(loaded.users()[1]->userName, "alice");
    EXPECT_STREQ(loaded.users()[1]->password, "pa");
    EXPECT_EQ(loaded.users()[1]->autoLogin, 1);
    EXPECT_EQ(loaded.current(), nullptr);

    // The stored record has the fixed size 16132 bytes whatever its content, with the user name
    // starting at byte 4.
    const auto stored = key.Read("TamviewUser00");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, CRegisterAX::REG_DWORD);
    ASSERT_EQ(stored->data.size(), 16132u);
    EXPECT_EQ(std::memcmp(stored->data.data() + 4, "bob", 4), 0);
}

TEST_F(UsersTest, LoginMovesAChosenUserToTheFrontAndTracksItsPassword) {
    users.PrepareLogin("a", "1", true, false);
    users.PrepareLogin("b", "2", true, false);
    users.PrepareLogin("c", "3", true, false);  // c b a
    UserLoginInfo* a = users.Find("a");
    // Logging in again as an existing user returns the same record and moves it to the front.
    // Because remember is false, the kept password is cleared.
    EXPECT_EQ(users.PrepareLogin("a", "new", false, true), a);  // a c b
    EXPECT_EQ(NameAt(0), "a");
    EXPECT_EQ(NameAt(1), "c");
    EXPECT_EQ(NameAt(2), "b");
    EXPECT_STREQ(a->password, "");
    EXPECT_EQ(a->autoLogin, 1);
    EXPECT_EQ(users.current(), a);

    // Removing the current user clears current(). The rewrite leaves two slots, so the old third
    // value TamviewUser02 is deleted rather than left behind.
    users.Remove(a);
    EXPECT_EQ(users.current(), nullptr);
    CRememberedUsers loaded;
    loaded.LoadUsers();
    ASSERT_EQ(loaded.users().size(), 2u);
    EXPECT_FALSE(key.Exists("TamviewUser02"));
}

// Slot 03 is shorter than a record and typed REG_BINARY; slot 04 is full size with an empty name;
// slot 05 is one byte over. Only slot 03 loads, so neither the value type nor a short length
// disqualifies a record, but an empty name or extra length does.
TEST_F(UsersTest, LoadSkipsEmptyNamesAndOversizedValuesAndAcceptsShortOnes) {
    std::vector<std::uint8_t> named(100, 0);
    std::memcpy(named.data() + 4, "short", 5);
    key.Write("TamviewUser03", CRegisterAX::REG_BINARY, named.data(), named.size());
    std::vector<std::uint8_t> unnamed(16132, 0);
    key.Write("TamviewUser04", CRegisterAX::REG_DWORD, unnamed.data(), unnamed.size());
    std::vector<std::uint8_t> oversized(16133, 0);
    std::memcpy(oversized.data() + 4, "big", 3);
    key.Write("TamviewUser05", CRegisterAX::REG_DWORD, oversized.data(), oversized.size());

    users.LoadUsers();
    ASSERT_EQ(users.users().size(), 1u);
    EXPECT_EQ(NameAt(0), "short");
    EXPECT_EQ(users.users()[0]->deviceCount, 0);  // the rest of a short value reads as zero
}

TEST_F(UsersTest, TheTwoHundredFirstUserIsWrittenButNeverReadBack) {
    // AddFront puts each new user first, so user200 ends in slot 0 and the 201st value is
    // TamviewUser200. LoadUsers stops after 200 values.
    for (int i = 0; i < 201; ++i) users.AddFront("user" + std::to_string(i), "");
    ASSERT_TRUE(users.SaveUsers());
    EXPECT_TRUE(key.Exists("TamviewUser200"));

    CRememberedUsers loaded;
    loaded.LoadUsers();
    EXPECT_EQ(loaded.users().size(), 200u);
    EXPECT_STREQ(loaded.users()[0]->userName, "user200");
}

TEST_F(UsersTest, CredentialsAreCutToTheirFields) {
    // Names are cut to 31 characters and passwords to 59.
    users.PrepareLogin(std::string(40, 'u'), std::string(80, 'p'), true, false);
    EXPECT_EQ(std::strlen(users.current()->userName), 31u);
    EXPECT_EQ(std::strlen(users.current()->password), 59u);
}

}  // namespace
}  // namespace vm
