/*
 * Tests CKestrelWorker's local device store through StoreFixture images. Constructing a worker on
 * a file loads it at once, and the tests check the loaded list, what loading changes, how damaged
 * files end, and the bytes written back. AddLocalGroup and PutLocalDevice save the file
 * themselves, which the tests read without calling SaveStore.
 */
#include "client/account/CKestrelWorker.h"
#include "tests/account/StoreFixture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vm {
namespace {

using test::RecordBytes;
using test::StoreBytes;

// Reads a fixed char field up to its first zero, for comparison with strings.
std::string Text(const char* field) { return field; }

struct StoreTest : ::testing::Test {
    std::filesystem::path dir = test::FreshDir("store");
    std::filesystem::path file = dir / "LocalDevInfos.dat";

    // Writes the image and builds a worker on it, so every later check sees the store as loaded.
    CKestrelWorker LoadFrom(const std::vector<std::uint8_t>& bytes) {
        test::WriteFile(file, bytes);
        return CKestrelWorker(file);
    }
};

TEST_F(StoreTest, RecordImageRoundTripsByteForByte) {
    RecordBytes device = RecordBytes::Device("ABCDEF012345", 101);
    // Values also go to offsets no check below reads, such as 0x5a5a5a5a at 16, so the byte-equal
    // comparison after SaveStore covers them.
    device.Int(0, 1).Int(12, 10).Int(16, 0x5a5a5a5a).Int(44, 7).Int(52, -1)
        .Text(56, "sv1.2").Text(88, "hv3").Text(376, "tips").Text(1400, "ssp://10.0.0.9:5552;tutkid://XYZ")
        .Text(2424, "10.0.0.9").Text(2488, "admin").Text(2616, "secret");
    RecordBytes group = RecordBytes::Group(101, 0, "Garage");
    // Group before device, with header group id 102 and count 2.
    const auto bytes = StoreBytes(102, 2, {group, device});

    CKestrelWorker worker = LoadFrom(bytes);
    ASSERT_EQ(worker.localList().size(), 2u);
    const DeviceInfo& d = *worker.localList()[1];
    EXPECT_EQ(Text(d.deviceId), "ABCDEF012345");
    EXPECT_EQ(Text(d.address), "ssp://10.0.0.9:5552;tutkid://XYZ");
    EXPECT_EQ(Text(d.password), "secret");
    EXPECT_EQ(d.parentId, 101);
    EXPECT_EQ(d.nameCoding, kNameCodingUtf8);
    EXPECT_EQ(worker.nextGroupId(), 102);

    ASSERT_TRUE(worker.SaveStore());
    EXPECT_EQ(test::ReadFile(file), bytes);  // reserved bytes kept, layout unchanged
}

TEST_F(StoreTest, LoadForcesRunTimeFieldsAndDropsRemovedGroups) {
    RecordBytes shown = RecordBytes::Device("dev-shown", 0);
    // Run-time values written into the file (offsets 4 and 8 set, 28 cleared) are overridden by
    // Load: inView 0, status 0, isLocal 1.
    shown.Int(4, 1).Int(8, 2).Int(28, 0);
    RecordBytes orphan = RecordBytes::Device("dev-orphan", 150);
    // Offset 20 is set on both this device and the group, but only the group is dropped. The
    // device whose parent it was moves to parent 0.
    orphan.Int(20, 1);
    RecordBytes removedGroup = RecordBytes::Group(150, 120, "gone");
    removedGroup.Int(20, 1);

    CKestrelWorker worker = LoadFrom(StoreBytes(151, 3, {shown, orphan, removedGroup}));
    ASSERT_EQ(worker.localList().size(), 2u);
    const DeviceInfo& a = *worker.localList()[0];
    EXPECT_EQ(a.inView, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.isLocal, 1);
    const DeviceInfo& b = *worker.localList()[1];
    EXPECT_EQ(Text(b.deviceId), "dev-orphan");
    EXPECT_EQ(b.parentId, 0);
}

TEST_F(StoreTest, DamagedFilesLoadWithoutReadingBeyondTheirBytes) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t records;
        std::int32_t nextGroupId;
    };
    // How far the loader reads: count 0 keeps the header's group id 345; a huge count still yields
    // the one record present; a negative count yields none. A cut header keeps a complete group
    // id, else falls back to 100.
    auto twoRecords = StoreBytes(130, 2, {RecordBytes::Device("a", 0), RecordBytes::Device("b", 0)});
    auto shortLast = twoRecords;
    // 8 + 2744 + 200 bytes: the second record keeps its identifier at offset 120 but ends before
    // its name at 248 and its address.
    shortLast.resize(8 + test::kRecordSize + 200);  // second record ends inside its name
    std::vector<Case> cases = {
        {"empty list keeps the stored group id", StoreBytes(345, 0, {}), 0, 345},
        {"huge count, one record", StoreBytes(101, 0x7fffffff, {RecordBytes::Device("a", 0)}), 1, 101},
        {"negative count", StoreBytes(101, -5, {RecordBytes::Device("a", 0)}), 0, 101},
        {"short last record", shortLast, 2, 130},
        {"header cut after the group id", {0x2c, 0x01, 0, 0, 9}, 0, 300},
        {"three bytes", {1, 2, 3}, 0, 100},
        {"empty file", {}, 0, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKestrelWorker worker = LoadFrom(c.bytes);
        EXPECT_EQ(worker.localList().size(), c.records);
        EXPECT_EQ(worker.nextGroupId(), c.nextGroupId);
    }
    CKestrelWorker worker = LoadFrom(shortLast);
    const DeviceInfo& cut = *worker.localList()[1];
    EXPECT_EQ(Text(cut.deviceId), "b");
    EXPECT_EQ(cut.address[0], '\0');  // the unread rest is zero
}

TEST_F(StoreTest, MissingFileGivesEmptyListAndFirstGroupId) {
    CKestrelWorker worker(dir / "absent.dat");
    EXPECT_TRUE(worker.localList().empty());
    EXPECT_EQ(worker.nextGroupId(), 100);
}

TEST_F(StoreTest, GroupNamesAreUniqueIgnoringCaseUnderOneParent) {
    CKestrelWorker worker(file);
    // Returns 0 when added and 1 for a name already used, ignoring case, under the same parent.
    // The same name under parent 100 is new. The three groups take 100, 101 and 102, leaving 103.
    EXPECT_EQ(worker.AddLocalGroup("Office", 0), 0);
    EXPECT_EQ(worker.AddLocalGroup("OFFICE", 0), 1);
    EXPECT_EQ(worker.AddLocalGroup("office", 100), 0);
    EXPECT_EQ(worker.AddLocalGroup("客厅", 0), 0);
    EXPECT_EQ(worker.AddLocalGroup("客厅", 0), 1);
    ASSERT_EQ(worker.localList().size(), 3u);
    EXPECT_EQ(worker.localList()[0]->groupId, 100);
    EXPECT_EQ(worker.localList()[1]->groupId, 101);
    EXPECT_EQ(worker.nextGroupId(), 103);

    // Group names are kept in the ANSI code page: "客厅" in GBK.
    const auto saved = test::ReadFile(file);
    // The third record is the accepted 客厅 group; its name field starts 248 bytes in.
    const std::size_t name = 8 + 2 * test::kRecordSize + 248;
    EXPECT_EQ(std::vector<std::uint8_t>(saved.begin() + name, saved.begin() + name + 5),
              (std::vector<std::uint8_t>{0xBF, 0xCD, 0xCC, 0xFC, 0x00}));
    // The header's first byte is the low byte of the next group id, 103.
    EXPECT_EQ(saved[0], 103);
}

TEST_F(StoreTest, PutLocalDeviceAddsOrUpdatesByIdentifierIgnoringCase) {
    CKestrelWorker worker(file);
    // With empty host and name, a new device gets the default address, name "IPCam", user "admin",
    // status 2, name coding 10 and the parent given.
    worker.PutLocalDevice("CamOne", "", "", "pw", 105);
    ASSERT_EQ(worker.localList().size(), 1u);
    DeviceInfo& d = *worker.localList()[0];
    EXPECT_EQ(Text(d.address), "ssp://192.168.20.38:5552");
    EXPECT_EQ(Text(d.host), "");
    EXPECT_EQ(Text(d.name), "IPCam");
    EXPECT_EQ(Text(d.userName), "admin");
    EXPECT_EQ(d.status, 2);
    EXPECT_EQ(d.nameCoding, 10);
    EXPECT_EQ(d.parentId, 105);

    // The identifier matches ignoring case, so d is updated in place and stays valid. It takes the
    // new spelling, the host goes into the address, and the parent passed is ignored.
    worker.PutLocalDevice("camone", "10.1.1.7", "门口", "pw2", 0);
    ASSERT_EQ(worker.localList().size(), 1u);
    EXPECT_EQ(Text(d.address), "ssp://10.1.1.7:5552");
    EXPECT_EQ(Text(d.host), "10.1.1.7");
    EXPECT_EQ(Text(d.name), "门口");  // UTF-8 as typed
    EXPECT_EQ(Text(d.deviceId), "camone");
    EXPECT_EQ(d.parentId, 105);  // an existing record keeps its group

    // Empty host and name reset address and name to their defaults, but the host field keeps
    // 10.1.1.7.
    worker.PutLocalDevice("CAMONE", "", "", "pw3", 0);
    EXPECT_EQ(Text(d.name), "IPCam");
    EXPECT_EQ(Text(d.address), "ssp://192.168.20.38:5552");
    EXPECT_EQ(Text(d.host), "10.1.1.7");

    d.removed = 1;
    // A record marked removed takes the parent passed, 0 here, as a new one would.
    worker.PutLocalDevice("camone", "", "x", "", 0);
    EXPECT_EQ(d.parentId, 0);
}

TEST_F(StoreTest, LongTextsAreCutSoTheyStayTerminated) {
    CKestrelWorker worker(file);
    const std::string longHost(200, 'h');
    // Each text is cut one short of its field so a terminator fits: 127 characters for identifier,
    // name and password, 63 for host.
    worker.PutLocalDevice(std::string(300, 'i'), longHost, std::string(130, 'n'), std::string(500, 'p'), 0);
    const DeviceInfo& d = *worker.localList()[0];
    EXPECT_EQ(std::strlen(d.deviceId), 127u);
    EXPECT_EQ(std::strlen(d.host), 63u);
    EXPECT_EQ(std::strlen(d.name), 127u);
    EXPECT_EQ(std::strlen(d.password), 127u);
}

TEST_F(StoreTest, RemovingAGroupLiftsDevicesAtAnyDepthAndMarksSubgroups) {
    CKestrelWorker worker(file);
    worker.AddLocalGroup("top", 0);        // 100
    worker.AddLocalGroup("mid", 100);      // 101
    worker.AddLocalGroup("deep", 101);     // 102
    worker.AddLocalGroup("other", 0);      // 103
    worker.PutLocalDevice("d-top", "", "", "", 100);
    worker.PutLocalDevice("d-deep", "", "", "", 102);
    worker.PutLocalDevice("d-other", "", "", "", 103);
    DeviceInfo* top = worker.localList()[0].get();

    // Devices under top at any depth are lifted to parent 0, and top leaves the list. Mid and deep
    // stay, marked removed, until the next load, so seven entries become six, and four after
    // reloading.
    EXPECT_EQ(worker.RemoveLocalEntry(top), 1);
    auto find = [&](const char* id) { return worker.FindEntry(kLocalList, id); };
    EXPECT_EQ(find("d-top")->parentId, 0);
    EXPECT_EQ(find("d-deep")->parentId, 0);
    EXPECT_EQ(find("d-other")->parentId, 103);
    ASSERT_EQ(worker.localList().size(), 6u);
    EXPECT_EQ(worker.localList()[0]->removed, 1);  // "mid"
    EXPECT_EQ(worker.localList()[1]->removed, 1);  // "deep"
    EXPECT_EQ(worker.localList()[2]->removed, 0);  // "other"

    CKestrelWorker reloaded(file);
    EXPECT_EQ(reloaded.localList().size(), 4u);  // removed groups are gone after a load
    EXPECT_EQ(worker.RemoveLocalEntry(nullptr), 1);
}

TEST_F(StoreTest, RemovingAGroupInACycleOfDamagedParentsEnds) {
    RecordBytes a = RecordBytes::Group(100, 101, "a");
    RecordBytes b = RecordBytes::Group(101, 100, "b");
    RecordBytes d = RecordBytes::Device("dev", 101);
    CKestrelWorker worker = LoadFrom(StoreBytes(102, 3, {a, b, d}));
    // The parents of a and b point at each other. Removing a must still end, marking b removed and
    // moving the device to parent 0.
    worker.RemoveLocalEntry(worker.localList()[0].get());
    ASSERT_EQ(worker.localList().size(), 2u);
    EXPECT_EQ(worker.localList()[0]->removed, 1);
    EXPECT_EQ(worker.localList()[1]->parentId, 0);
}

TEST_F(StoreTest, SaveReplacesTheFileWholeWithUserOnlyAccess) {
    CKestrelWorker worker(file);
    worker.PutLocalDevice("one", "", "", "secret", 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // A new store file has mode 0600 and holds the header plus one record.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), 8 + test::kRecordSize);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "LocalDevInfos.dat");  // no temporary left behind

    // The folder does not exist, so SaveStore fails, yet PutLocalDevice still returns 1.
    CKestrelWorker nowhere(dir / "missing-folder" / "LocalDevInfos.dat");
    EXPECT_FALSE(nowhere.SaveStore());
    EXPECT_EQ(nowhere.PutLocalDevice("x", "", "", "", 0), 1);  // a failed write is not reported

    EXPECT_TRUE(worker.DeleteStoreFile());
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(StoreTest, FindEntryIgnoresCaseAndCreatesOnlyInTheAccountList) {
    CKestrelWorker worker(file);
    worker.PutLocalDevice("MixedCase", "", "", "", 0);
    EXPECT_EQ(worker.FindEntry(kLocalList, "mixedcase"), worker.localList()[0].get());
    EXPECT_EQ(worker.FindEntry(kLocalList, "other"), nullptr);
    EXPECT_EQ(worker.FindEntry(kPublicList, "other"), nullptr);

    // Only the account list creates missing entries. A created entry starts with status 0 and is
    // found again in any case; an unknown list number returns null.
    DeviceInfo* created = worker.FindEntry(kAccountList, "NEW1");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Text(created->deviceId), "NEW1");
    EXPECT_EQ(created->status, 0);
    EXPECT_EQ(worker.FindEntry(kAccountList, "new1"), created);
    EXPECT_EQ(worker.accountList().size(), 1u);
    EXPECT_EQ(worker.FindEntry(7, "x"), nullptr);
}

}  // namespace
}  // namespace vm
