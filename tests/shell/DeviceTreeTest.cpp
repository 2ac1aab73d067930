// The device tree panel on a temporary store (no main window): branches and captions, dragging,
// the add/edit dialog, clearing the local list, search, the bind dialog's early refusal, and the
// reachability probe against simulated cameras.
#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "client/shell/CDeviceFindDlg.h"
#include "client/shell/CDeviceTreeProbe.h"
#include "client/shell/CDlgAddLocalInfo.h"
#include "client/shell/CDlgDeviceBind.h"
#include "client/shell/CDlgDeviceList.h"
#include "client/shell/CPrompt.h"
#include "tests/support/CamsimProcess.h"
#include "tests/support/EventWait.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::WaitWithEvents;

// Returns the first-column text of each direct child, in order.
std::vector<QString> ChildCaptions(const QTreeWidgetItem* item) {
    std::vector<QString> out;
    for (int i = 0; i < item->childCount(); ++i) out.push_back(item->child(i)->text(0));
    return out;
}

// Records every prompt; questions are answered with `yes`.
struct Prompts {
    std::vector<QString> texts;
    bool yes = true;
    // The answerer in place before is saved so the destructor can restore it. Declaring Prompts
    // inside a test limits the recording to that test.
    CPrompt::Answerer previous;
    Prompts() {
        previous = CPrompt::SetAnswerer([this](CPrompt::Kind, const QString& text) {
            texts.push_back(text);
            return yes;
        });
    }
    ~Prompts() { CPrompt::SetAnswerer(previous); }
};

class DeviceTreeTest : public ::testing::Test {
protected:
    // Each test gets a fresh directory holding the store file and the settings file, and a worker
    // built on both.
    void SetUp() override {
        folder_ = test::FreshDir("tree");
        settings_ = folder_ / "CameraClient.ini";
        worker_ = std::make_unique<CKestrelWorker>(folder_ / "LocalDevInfos.dat", settings_);
    }
    // The tree is built apart from SetUp so that a test can fill the worker first.
    void MakeTree() { tree_ = std::make_unique<CDlgDeviceList>(nullptr, *worker_); }
    // Writes the name, status, parent and group fields into the record FindEntry returns for the
    // identifier in the account list.
    DeviceInfo* Account(const char* id, const char* name, int status, int parent = 0, bool group = false, int groupId = 0) {
        DeviceInfo* record = worker_->FindEntry(kAccountList, id);
        CCodePage::CopyToField(record->name, sizeof record->name, name, false);
        record->status = status;
        record->parentId = parent;
        record->isGroup = group ? 1 : 0;
        record->groupId = groupId;
        return record;
    }

    fs::path folder_;
    fs::path settings_;
    std::unique_ptr<CKestrelWorker> worker_;
    std::unique_ptr<CDlgDeviceList> tree_;
};

// The account branch shows "2/3": Lobby and ACCOUNT000000001 are online and Desk is not, and the
// group is not counted. Both local devices count as online because they were entered by hand.
// Devices without a name show "MyCamera" in the account branch and "IPCam" in the local branch,
// followed by the last 12 characters of the identifier, for example "UNT000000001".
TEST_F(DeviceTreeTest, BranchesShowTheListsWithCaptionsCountsAndOrder) {
    ASSERT_EQ(worker_->AddLocalGroup("Garden", 0), 0);
    worker_->PutLocalDevice("LOCAL00000000002", "127.0.0.1", "Shed", "pw", CKestrelWorker::kFirstLocalGroupId);
    worker_->PutLocalDevice("LOCAL00000000001", "", "", "pw", 0);
    Account("GROUP7", "Office", 0, 0, true, 7);
    Account("ACCOUNT000000003", "Desk", 0, 7);
    Account("ACCOUNT000000002", "Lobby", 2, 7);
    Account("ACCOUNT000000001", "", 2);
    MakeTree();
    // Until RebuildAll runs, the account branch shows zero counts even though the worker already
    // holds records.
    EXPECT_EQ(tree_->AccountTop()->text(0), QStringLiteral("远程设备(0/0)")) << "before the first full rebuild";
    tree_->RebuildAll();

    EXPECT_EQ(tree_->AccountTop()->text(0), QStringLiteral("远程设备(2/3)"));
    EXPECT_EQ(tree_->LocalTop()->text(0), QStringLiteral("本地设备(2/2)"));
    EXPECT_EQ(ChildCaptions(tree_->AccountTop()),
              (std::vector<QString>{QStringLiteral("Office(1/2)"), QStringLiteral("MyCamera(UNT000000001)")}));
    EXPECT_EQ(ChildCaptions(tree_->AccountTop()->child(0)),
              (std::vector<QString>{QStringLiteral("Lobby(UNT000000002)"), QStringLiteral("Desk(UNT000000003)")}));
    EXPECT_EQ(ChildCaptions(tree_->LocalTop()),
              (std::vector<QString>{QStringLiteral("Garden(1/1)"), QStringLiteral("IPCam(L00000000001)")}));
    // Each record points at its item and back.
    DeviceInfo* lobby = worker_->FindEntry(kAccountList, "ACCOUNT000000002");
    // ItemOf and RecordOf map between a record and its tree item in both directions.
    ASSERT_NE(tree_->ItemOf(lobby), nullptr);
    EXPECT_EQ(CDlgDeviceList::RecordOf(tree_->ItemOf(lobby)), lobby);
    EXPECT_EQ(tree_->ItemOf(lobby)->text(0), QStringLiteral("Lobby(UNT000000002)"));
}

// A refused drop returns false and leaves parentId unchanged. Dropping on the local top level sets
// parentId to 0 and saves the store. Garden then shows "0/0" and comes before Shed because groups
// sort first.
TEST_F(DeviceTreeTest, DraggingMovesLocalEntriesOnlyToLocalPlaces) {
    ASSERT_EQ(worker_->AddLocalGroup("Garden", 0), 0);
    worker_->PutLocalDevice("LOCAL00000000002", "", "Shed", "pw", CKestrelWorker::kFirstLocalGroupId);
    Account("GROUP7", "Office", 0, 0, true, 7);
    MakeTree();
    tree_->RebuildAll();
    DeviceInfo* shed = worker_->FindEntry(kLocalList, "LOCAL00000000002");
    DeviceInfo* office = worker_->FindEntry(kAccountList, "GROUP7");

    EXPECT_FALSE(tree_->DropOn(tree_->ItemOf(shed), tree_->ItemOf(office))) << "an account group is no drop place";
    EXPECT_EQ(shed->parentId, CKestrelWorker::kFirstLocalGroupId);
    EXPECT_TRUE(tree_->DropOn(tree_->ItemOf(shed), tree_->LocalTop()));
    EXPECT_EQ(shed->parentId, 0);
    EXPECT_EQ(ChildCaptions(tree_->LocalTop()),
              (std::vector<QString>{QStringLiteral("Garden(0/0)"), QStringLiteral("Shed(L00000000002)")}));
    // The move is in the store.
    CKestrelWorker reloaded(folder_ / "LocalDevInfos.dat", settings_);
    ASSERT_NE(reloaded.FindEntry(kLocalList, "LOCAL00000000002"), nullptr);
    EXPECT_EQ(reloaded.FindEntry(kLocalList, "LOCAL00000000002")->parentId, 0);

    // A group cannot go below itself.
    ASSERT_EQ(worker_->AddLocalGroup("Inner", CKestrelWorker::kFirstLocalGroupId), 0);
    // The tree is rebuilt so that the newly added group has an item under Garden.
    tree_->RebuildLocal();
    QTreeWidgetItem* garden = tree_->LocalTop()->child(0);
    ASSERT_EQ(garden->childCount(), 1);
    EXPECT_FALSE(tree_->DropOn(garden, garden->child(0)));
}

// SetDialogRunner replaces running the dialog with a function that fills in the add dialog and
// accepts it. The first group created gets kFirstLocalGroupId. The later blocks build the dialog
// directly from the worker, a parent group id, an optional record to edit and the tree's lock.
TEST_F(DeviceTreeTest, AddAndEditDialogFlows) {
    Prompts prompts;
    MakeTree();
    // The tree's menu: add a group under the local top-level item.
    tree_->SetDialogRunner([](QDialog& dialog) {
        auto& add = static_cast<CDlgAddLocalInfo&>(dialog);
        EXPECT_TRUE(add.GroupRadio()->isChecked()) << "add mode starts with the group radio";
        add.GroupName()->setText(QStringLiteral("Kitchen"));
        add.accept();
        return add.result();
    });
    tree_->RunCommand(CDeviceTreeModel::kCmdAddGroup, tree_->LocalTop());
    ASSERT_EQ(tree_->LocalTop()->childCount(), 1);
    EXPECT_EQ(tree_->LocalTop()->child(0)->text(0), QStringLiteral("Kitchen(0/0)"));
    const std::int32_t kitchen = CKestrelWorker::kFirstLocalGroupId;

    {  // the same name in other letter case under the same parent is refused
        CDlgAddLocalInfo dialog(*worker_, 0, nullptr, &tree_->TreeLock());
        dialog.GroupName()->setText(QStringLiteral("kitchen"));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_FALSE(prompts.texts.empty());
        // A second group whose name differs only in letter case under the same parent is refused
        // with "failed to add group information".
        EXPECT_EQ(prompts.texts.back(), QStringLiteral("添加分组信息失败！"));
    }
    {  // a device without an identifier is refused (it would match the group's empty identifier)
        CDlgAddLocalInfo dialog(*worker_, kitchen, nullptr, &tree_->TreeLock());
        dialog.DeviceRadio()->setChecked(true);
        dialog.Name()->setText(QStringLiteral("无名"));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // A device without an identifier is refused with "failed to add device information", and
        // the list still holds only the group.
        EXPECT_EQ(prompts.texts.back(), QStringLiteral("添加设备信息失败！"));
        EXPECT_EQ(worker_->localList().size(), 1u);
        EXPECT_TRUE(worker_->localList()[0]->isGroup) << "the group is untouched";
    }
    {  // a device into the chosen group, with a UTF-8 name
        CDlgAddLocalInfo dialog(*worker_, kitchen, nullptr, &tree_->TreeLock());
        EXPECT_EQ(dialog.ChosenCaption(), QStringLiteral("Kitchen"));
        dialog.DeviceRadio()->setChecked(true);
        dialog.DeviceId()->setText(QStringLiteral(" CAM000000000001 "));
        dialog.Host()->setText(QStringLiteral("10.1.2.3"));
        dialog.Name()->setText(QStringLiteral("厨房"));
        dialog.Password()->setText(QStringLiteral("secret"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    DeviceInfo* cam = worker_->FindEntry(kLocalList, "CAM000000000001");
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->parentId, kitchen);
    EXPECT_STREQ(cam->address, "ssp://10.1.2.3:5552");
    EXPECT_STREQ(cam->name, "厨房");
    {  // edit mode: identifier fixed, fields shown, moved to the root
        // In edit mode the identifier cannot be changed and the group radio is disabled.
        // ChooseGroup(0) selects the root, captioned "local device root group".
        CDlgAddLocalInfo dialog(*worker_, cam->parentId, cam, &tree_->TreeLock());
        EXPECT_TRUE(dialog.DeviceId()->isReadOnly());
        EXPECT_FALSE(dialog.GroupRadio()->isEnabled());
        EXPECT_EQ(dialog.Name()->text(), QStringLiteral("厨房"));
        EXPECT_EQ(dialog.Host()->text(), QStringLiteral("10.1.2.3"));
        ASSERT_TRUE(dialog.ChooseGroup(0));
        EXPECT_EQ(dialog.ChosenCaption(), QStringLiteral("本地设备根组"));
        dialog.Name()->setText(QStringLiteral("Kitchen cam"));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(cam->parentId, 0);
    EXPECT_STREQ(cam->name, "Kitchen cam");
    {  // an edited group cannot be put below itself: the chooser does not offer it
        DeviceInfo* group = worker_->localList()[0].get();
        CDlgAddLocalInfo dialog(*worker_, 0, group, &tree_->TreeLock());
        // An edited group is not offered as its own parent, so choosing it fails and the name
        // field keeps "Kitchen".
        EXPECT_FALSE(dialog.ChooseGroup(kitchen));
        EXPECT_EQ(dialog.GroupName()->text(), QStringLiteral("Kitchen"));
    }
}

// Answering No to the clear question keeps all three entries (the group and two devices).
// Answering Yes empties the list, deletes the store file and resets the caption to "0/0". The
// question asks for confirmation before clearing the list.
TEST_F(DeviceTreeTest, ClearListEmptiesTheBranchAndDeletesTheStore) {
    Prompts prompts;
    ASSERT_EQ(worker_->AddLocalGroup("Garden", 0), 0);
    worker_->PutLocalDevice("LOCAL00000000001", "", "A", "pw", CKestrelWorker::kFirstLocalGroupId);
    worker_->PutLocalDevice("LOCAL00000000002", "", "B", "pw", 0);
    MakeTree();
    // Adding the group and the devices has already written the store file.
    ASSERT_TRUE(fs::exists(worker_->storeFile()));

    prompts.yes = false;
    tree_->RunCommand(CDeviceTreeModel::kCmdClearList, tree_->LocalTop());
    EXPECT_EQ(worker_->localList().size(), 3u) << "No keeps everything";
    prompts.yes = true;
    tree_->RunCommand(CDeviceTreeModel::kCmdClearList, tree_->LocalTop());
    EXPECT_EQ(prompts.texts.back(), QStringLiteral("确定要清空列表吗？"));
    EXPECT_TRUE(worker_->localList().empty());
    EXPECT_FALSE(fs::exists(worker_->storeFile()));
    EXPECT_EQ(tree_->LocalTop()->childCount(), 0);
    EXPECT_EQ(tree_->LocalTop()->text(0), QStringLiteral("本地设备(0/0)"));
}

// "OFFICE" finds Desk only through its group's name, and the group itself is not listed. The
// lower-case "account0000000" matches both identifiers. An empty search box gives an empty list.
TEST_F(DeviceTreeTest, SearchBoxListsMatchingAccountDevices) {
    Account("GROUP7", "Office", 0, 0, true, 7);
    Account("ACCOUNT000000003", "Desk", 0, 7);
    Account("ACCOUNT000000002", "Lobby", 2, 0);
    MakeTree();
    tree_->RebuildAll();
    tree_->SearchBox()->setText(QStringLiteral("OFFICE"));
    tree_->RunSearch();
    ASSERT_EQ(tree_->FindList()->Count(), 1) << "found through its group's name";
    EXPECT_EQ(tree_->FindList()->Caption(0), QStringLiteral("Desk(UNT000000003)"));
    tree_->SearchBox()->setText(QStringLiteral("account0000000"));
    tree_->RunSearch();
    EXPECT_EQ(tree_->FindList()->Count(), 2);
    tree_->SearchBox()->clear();
    tree_->RunSearch();
    EXPECT_EQ(tree_->FindList()->Count(), 0);
}

// A loopback listener standing in for the registration server: counts who connects.
class Listener {
public:
    // Binds a non-blocking socket to port 0 on loopback so the system picks a free port, and reads
    // that port back with getsockname.
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    int Port() const { return port_; }
    // Accepts and closes every pending connection. Because the socket is non-blocking, accept
    // returns a negative value as soon as none is left, so the count never waits.
    int Accepted() {
        int count = 0;
        for (int fd; (fd = ::accept(fd_, nullptr, nullptr)) >= 0; ++count) ::close(fd);
        return count;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The settings point the registration server at the listener. Identifiers of 14 and 19 characters
// are refused with "the device ID should be 16 or 12 characters long" before any connection is
// made.
TEST_F(DeviceTreeTest, BindDialogRefusesWrongIdentifierLengthsBeforeAnyRequest) {
    Listener server;
    {
        std::ofstream ini(settings_);
        ini << "[CameraClient]\nRegisterIP=127.0.0.1\nRegisterIP1=127.0.0.1\nRegisterport=" << server.Port() << "\n";
    }
    // The worker is built again after the settings file has been written, so the new worker is
    // created with those settings.
    worker_ = std::make_unique<CKestrelWorker>(folder_ / "LocalDevInfos.dat", settings_);
    Prompts prompts;
    for (const char* id : {"12345678901234", "1234567890123456789"}) {
        CDlgDeviceBind dialog(*worker_, CDlgDeviceBind::Mode::kUnbind, id, 0);
        dialog.AccountEdit()->setText(QStringLiteral("user"));
        dialog.PasswordEdit()->setText(QStringLiteral("pw"));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << id;
        EXPECT_EQ(prompts.texts.back(), QStringLiteral("设备ID号长度应该为 16 或 12 位。")) << id;
    }
    EXPECT_EQ(server.Accepted(), 0) << "nothing was sent";
    {  // a 12-character identifier with blanks around it does go out
        CDlgDeviceBind dialog(*worker_, CDlgDeviceBind::Mode::kUnbind, " 123456789012 ", 0);
        // The edit field shows the identifier exactly as given, blanks included, but the trimmed
        // 12 characters pass the length check.
        EXPECT_EQ(dialog.DeviceIdEdit()->text(), QStringLiteral(" 123456789012 "));
        dialog.AccountEdit()->setText(QStringLiteral("user"));
        dialog.PasswordEdit()->setText(QStringLiteral("pw"));
        dialog.accept();
        // This unbind ends with "sorry, unbinding the device failed", and the listener counts the
        // one connection it made.
        EXPECT_EQ(prompts.texts.back(), QStringLiteral("对不起，设备解绑失败！"));
    }
    EXPECT_EQ(server.Accepted(), 1);
    CDlgDeviceBind empty(*worker_, CDlgDeviceBind::Mode::kBind, "", 0);
    // In bind mode with an empty identifier, the field starts with "000000000001".
    EXPECT_EQ(empty.DeviceIdEdit()->text(), QStringLiteral("000000000001"));
}

// Two simulated cameras run on ports the system picks, with discovery off. Each record gets its
// address from the simulator. Camera 1 is stopped before the tree exists, so only a probe can find
// it offline.
TEST_F(DeviceTreeTest, ProbeMarksARunningCameraOnlineAndAStoppedOneOffline) {
    test::CamsimProcess camsim;
    ASSERT_TRUE(camsim.Start({"--count", "2", "--port", "0", "--no-discovery"})) << camsim.Error();
    for (const auto& camera : camsim.Cameras()) {
        // The device is stored with an empty host first, then its address is overwritten with the
        // simulator's address, port included.
        worker_->PutLocalDevice(camera.serial, "", camera.name, camera.password, 0);
        DeviceInfo* record = worker_->FindEntry(kLocalList, camera.serial);
        CCodePage::CopyToField(record->address, sizeof record->address, camera.Address(), false);
    }
    ASSERT_TRUE(camsim.StopCamera(1));
    MakeTree();
    DeviceInfo* running = worker_->FindEntry(kLocalList, camsim.At(0).serial);
    DeviceInfo* stopped = worker_->FindEntry(kLocalList, camsim.At(1).serial);
    ASSERT_EQ(stopped->status, kStatusOnline) << "entered by hand: online until probed";

    tree_->RunCommand(CDeviceTreeModel::kCmdRefreshLocal, tree_->LocalTop());
    // The refresh first marks every local device offline ("0/2") and then starts the probe in the
    // background.
    EXPECT_EQ(tree_->LocalTop()->text(0), QStringLiteral("本地设备(0/2)")) << "the refresh marks everything offline";
    EXPECT_TRUE(tree_->Probe().Running());
    // WaitWithEvents processes events for up to 10 s until the probe's results raise the caption
    // to "1/2".
    ASSERT_TRUE(WaitWithEvents([&] { return tree_->LocalTop()->text(0) == QStringLiteral("本地设备(1/2)"); }, 10s))
        << tree_->LocalTop()->text(0).toStdString();
    EXPECT_EQ(CDeviceTreeProbe::LoadStatus(*running), kStatusOnline);
    EXPECT_EQ(CDeviceTreeProbe::LoadStatus(*stopped), 0);

    // The camera comes back: the next refresh finds it.
    ASSERT_TRUE(camsim.StartCamera(1));
    // Once camera 1 is started again, a new refresh and probe bring the caption to "2/2". Stop
    // must then succeed.
    tree_->RunCommand(CDeviceTreeModel::kCmdRefreshLocal, tree_->LocalTop());
    ASSERT_TRUE(WaitWithEvents([&] { return tree_->LocalTop()->text(0) == QStringLiteral("本地设备(2/2)"); }, 10s))
        << tree_->LocalTop()->text(0).toStdString();
    EXPECT_TRUE(tree_->Probe().Stop());
}

}  // namespace
}  // namespace vm
