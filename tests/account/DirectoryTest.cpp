// The service's XML documents applied to the worker's lists, the sync progress events, the order
// of the lists and alarm records - without a network.
#include "EventSink.h"

#include "client/account/AlarmMessage.h"
#include "client/account/CDeviceDirectory.h"
#include "client/account/CKestrelWorker.h"
#include "client/platform/CCodePage.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstring>
#include <string>

namespace vm {
namespace {

using test::EventSink;

// FIELD passes the member's array size along with the array, so the conversion knows the bound of
// the fixed field.
std::string Text(const char* field, std::size_t size) { return CCodePage::FromField(field, size); }
#define FIELD(record, member) Text((record).member, sizeof((record).member))

// Members are built in order: the worker, with a file in a fresh directory, comes first because
// the sink and the directory both take it.
struct DirectoryTest : ::testing::Test {
    CKestrelWorker worker{test::FreshDir("directory") / "LocalDevInfos.dat"};
    EventSink sink{worker};
    CDeviceDirectory directory{worker};

    // Parses and applies one body as the reply with that cseq would.
    bool Apply(int cseq, const std::string& body) {
        tinyxml2::XMLDocument document;
        if (!CDeviceDirectory::ParseBody(body, document)) return false;
        directory.ApplyDocument(cseq, document);
        return true;
    }
    // Exact comparison on the stored identifier; nullptr when no entry matches.
    DeviceInfo* Account(const char* id) {
        for (auto& r : worker.accountList())
            if (FIELD(*r, deviceId) == id) return r.get();
        return nullptr;
    }
    // The record is zeroed first; the id must fit deviceId.
    DeviceInfo& AddPublic(const char* id) {
        auto record = std::make_unique<DeviceInfo>();
        std::memset(record.get(), 0, sizeof(DeviceInfo));
        std::strcpy(record->deviceId, id);
        worker.publicList().push_back(std::move(record));
        return *worker.publicList().back();
    }
};

// count="4" is 2 groups plus 2 devices; the second device leaves out most child elements.
constexpr const char* kDirectory = R"(<?xml version="1.0" encoding="UTF-8"?>
<dev-info count="4">
  <group id="1" name="客厅区" parent="0"/>
  <group id="2" name="Upstairs" parent="1"/>
  <dev id="CAMA00000001"><name>前门</name><type>1</type><hversion>1.0</hversion><sversion>5.1</sversion>
    <group>2</group><tips>门口</tips><remark>x</remark><remark2>y</remark2><url>ssp://127.0.0.1:4001</url></dev>
  <dev id="CAMB00000002"><name>Garage</name><group>1</group><url>ssp://127.0.0.1:4002</url></dev>
</dev-info>)";

TEST_F(DirectoryTest, GroupsAndDevicesFillTheAccountListAndUpdateThePublicOne) {
    // The lowercase id still matches the service's "CAMB00000002", so public records are found
    // without regard to letter case.
    DeviceInfo& shared = AddPublic("camb00000002");  // also public, other letter case
    directory.TakeTotal(4);
    ASSERT_TRUE(Apply(2000, kDirectory));

    ASSERT_EQ(worker.accountList().size(), 4u);
    // Groups are stored as entries whose deviceId is the group id text, with isGroup set and their
    // parent in parentId.
    const DeviceInfo* top = Account("1");
    const DeviceInfo* upstairs = Account("2");
    ASSERT_TRUE(top && upstairs);
    EXPECT_EQ(top->isGroup, 1);
    EXPECT_EQ(top->groupId, 1);
    EXPECT_EQ(top->parentId, 0);
    EXPECT_EQ(FIELD(*top, name), CCodePage::Utf8ToAnsi("客厅区"));
    EXPECT_EQ(top->nameCoding, 0);
    EXPECT_EQ(upstairs->groupId, 2);
    EXPECT_EQ(upstairs->parentId, 1);

    const DeviceInfo* front = Account("CAMA00000001");
    ASSERT_TRUE(front);
    EXPECT_EQ(front->isGroup, 0);
    EXPECT_EQ(front->isLocal, 0);
    EXPECT_EQ(front->parentId, 2);
    EXPECT_EQ(front->deviceType, 1);
    EXPECT_EQ(FIELD(*front, name), CCodePage::Utf8ToAnsi("前门"));
    EXPECT_EQ(FIELD(*front, tips), CCodePage::Utf8ToAnsi("门口"));
    EXPECT_EQ(FIELD(*front, hardwareVersion), "1.0");
    EXPECT_EQ(FIELD(*front, softwareVersion), "5.1");
    EXPECT_EQ(FIELD(*front, address), "ssp://127.0.0.1:4001");

    EXPECT_EQ(worker.publicList().size(), 1u);  // updated, never added to
    EXPECT_EQ(FIELD(shared, name), "Garage");
    EXPECT_EQ(FIELD(shared, address), "ssp://127.0.0.1:4002");
    // The shared record takes its parent from the device's <group> element.
    EXPECT_EQ(shared.parentId, 1);

    ASSERT_TRUE(sink.WaitUntil([&] { return sink.Count(kEventDirectoryComplete) == 1; }));
    EXPECT_EQ(sink.Count(kEventSyncProgress), 4);  // each element counts once
    EXPECT_EQ(directory.receivedCount(), 4);
}

// With a total of 3, the first reply adds one counted element (group 7), so there is no completion
// yet; two more devices reach 3 and complete once.
TEST_F(DirectoryTest, ProgressFollowsTheTotalAcrossReplies) {
    // A total arrives with the first reply; the rest count on; elements without "id" are skipped.
    directory.TakeTotal(3);
    ASSERT_TRUE(Apply(3, R"(<dev-info><group id="7" name="G"/><dev><name>no id</name></dev></dev-info>)"));
    sink.Pump(std::chrono::milliseconds(100));
    EXPECT_EQ(directory.receivedCount(), 1);
    EXPECT_EQ(sink.Count(kEventDirectoryComplete), 0);
    ASSERT_TRUE(Apply(3, R"(<dev-info><dev id="D1"/><dev id="D2"/></dev-info>)"));
    ASSERT_TRUE(sink.WaitUntil([&] { return sink.Count(kEventDirectoryComplete) == 1; }));
    EXPECT_EQ(sink.Count(kEventSyncProgress), 3);
    // A device listed before a group does not turn either into the other.
    ASSERT_TRUE(Apply(3, R"(<dev-info><dev id="D3"/><group id="8" name="Late"/></dev-info>)"));
    EXPECT_EQ(Account("D3")->isGroup, 0);
    EXPECT_EQ(Account("8")->isGroup, 1);
}

// States outside 0..2 (3 and -1) are stored as 0. Missing entries are created, and S2's public
// record also takes the state and address.
TEST_F(DirectoryTest, StatusDocumentSetsStatesAndAddressesThenSorts) {
    DeviceInfo& shared = AddPublic("S2");
    ASSERT_TRUE(Apply(5, R"(<dev-status>
        <dev id="S0" status="0"/><dev id="S1" status="1"/><dev id="S2" status="2" url="ssp://h:1"/>
        <dev id="S3" status="3"/><dev id="S4" status="-1"/><dev status="2"/></dev-status>)"));
    ASSERT_EQ(worker.accountList().size(), 5u);  // created when missing; the one without id skipped
    struct Case { const char* id; int status; } cases[] = {{"S0", 0}, {"S1", 1}, {"S2", 2}, {"S3", 0}, {"S4", 0}};
    for (const Case& c : cases) EXPECT_EQ(Account(c.id)->status, c.status) << c.id;
    EXPECT_EQ(shared.status, 2);
    EXPECT_EQ(FIELD(shared, address), "ssp://h:1");
    // Sorting puts state 2 first, then state 1.
    EXPECT_EQ(FIELD(*worker.accountList().front(), deviceId), "S2");  // online first
    EXPECT_EQ(FIELD(*worker.accountList()[1], deviceId), "S1");
}

TEST_F(DirectoryTest, UserDocumentFillsTheMatchingEntry) {
    // The stored user name "Demo" differs in case from the document's "demo" and still matches.
    worker.SetCredentials("Demo", "secret");
    ASSERT_TRUE(Apply(4, R"(<usr-info count="3"><user><name>nobody</name></user>
        <user usrname="other"><name>Other</name><type>9</type></user>
        <user usrname="demo"><name>演示用户</name><type>3</type></user></usr-info>)"));
    const auto entries = worker.userEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The entry keeps the credentials' spelling, not the document's.
    EXPECT_EQ(FIELD(entries[0], userName), "Demo");
    EXPECT_EQ(FIELD(entries[0], nickname), CCodePage::Utf8ToAnsi("演示用户"));
    EXPECT_EQ(entries[0].userType, 3);
}

// Only ParseBody runs here, so the empty list at the end shows that parsing alone adds no records.
TEST_F(DirectoryTest, HostileBodiesAreRefusedBeforeTheyChangeAnything) {
    // kMaxBodyBytes spaces plus the 21 bytes of the two tags, just over the limit.
    const std::string oversize = "<dev-info>" + std::string(CDeviceDirectory::kMaxBodyBytes, ' ') + "</dev-info>";
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    const std::string cases[] = {
        deep,  // nesting far beyond any document of the service
        R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]><dev-info><dev id="&b;"/></dev-info>)",
        R"(<!doctype d [<!ENTITY x SYSTEM "file:///etc/passwd">]><dev-info><dev id="X"><name>&x;</name></dev></dev-info>)",
        oversize,
        R"(<dev-info><dev id="X"><name>unclosed</dev-info>)",
        "",
    };
    // Each case is refused: 5000 levels of nesting, an internal entity that expands further, an
    // external entity, the oversize body, a missing closing tag, and an empty body.
    for (const std::string& body : cases) {
        tinyxml2::XMLDocument document;
        EXPECT_FALSE(CDeviceDirectory::ParseBody(body, document)) << body.substr(0, 60);
    }
    EXPECT_TRUE(worker.accountList().empty());
}

TEST_F(DirectoryTest, OnlyThePredefinedEntitiesAreExpanded) {
    ASSERT_TRUE(Apply(3, R"(<dev-info><dev id="E1"><name>&lt;a&amp;b&gt; &quot;&apos; &xxe;</name></dev></dev-info>)"));
    // An undeclared reference is left as text (tinyxml2 keeps its name), never resolved.
    const std::string name = FIELD(*Account("E1"), name);
    // The five predefined entities decode to the eight characters `<a&b> "'`.
    EXPECT_EQ(name.substr(0, 8), "<a&b> \"'");
    EXPECT_NE(name.find("xxe;"), std::string::npos);
}

TEST_F(DirectoryTest, OverlongTextsAreCutToTheirFields) {
    const std::string longId(300, 'I');
    const std::string body = "<dev-info><dev id=\"" + longId + "\"><name>" + std::string(300, 'n') +
                             "</name><hversion>" + std::string(100, 'h') + "</hversion><tips>" +
                             std::string(3000, 't') + "</tips><url>" + std::string(5000, 'u') +
                             "</url></dev></dev-info>";
    ASSERT_TRUE(Apply(3, body));
    // Applying the body again proves that the cut identifier finds the record made the first time:
    // the list stays at one entry.
    ASSERT_TRUE(Apply(3, body));  // the cut identifier still finds its record
    ASSERT_EQ(worker.accountList().size(), 1u);
    const DeviceInfo& r = *worker.accountList().front();
    // The expected lengths show each cap: 127 for id and name, 31 for the hardware version, 1023
    // for tips and address.
    EXPECT_EQ(FIELD(r, deviceId), std::string(127, 'I'));
    EXPECT_EQ(FIELD(r, name), std::string(127, 'n'));
    EXPECT_EQ(FIELD(r, hardwareVersion), std::string(31, 'h'));
    EXPECT_EQ(FIELD(r, tips), std::string(1023, 't'));
    EXPECT_EQ(FIELD(r, address), std::string(1023, 'u'));

    // A name of two-byte characters is cut between characters, never inside one.
    std::string wide;
    // Each "门" is 3 bytes in UTF-8 and 2 bytes in the ANSI code page. Under the 127-byte cap, 63
    // whole characters fit (126 bytes), and converting back gives the first 63 × 3 = 189 UTF-8
    // bytes.
    for (int i = 0; i < 100; ++i) wide += "门";
    ASSERT_TRUE(Apply(3, "<dev-info><dev id=\"W\"><name>" + wide + "</name></dev></dev-info>"));
    const std::string stored = FIELD(*Account("W"), name);
    EXPECT_EQ(stored.size(), 126u);
    EXPECT_EQ(CCodePage::AnsiToUtf8(stored), wide.substr(0, 63 * 3));
}

TEST_F(DirectoryTest, SortListsOrdersByNameThenByOnlineState) {
    struct Entry { const char* name; int status; };
    auto fill = [&](std::initializer_list<Entry> entries) {
        worker.accountList().clear();
        for (const Entry& e : entries) {
            // FindEntry creates the entry when it is missing; the list was just cleared, and the
            // pointer is used at once.
            DeviceInfo* r = worker.FindEntry(kAccountList, e.name);
            std::strcpy(r->name, e.name);
            r->status = e.status;
        }
    };
    auto names = [&] {
        std::string out;
        for (const auto& r : worker.accountList()) out += FIELD(*r, name) + " ";
        return out;
    };
    fill({{"delta", 0}, {"Alpha", 0}, {"charlie", 0}, {"Bravo", 0}});
    worker.SortLists();
    // The name pass ignores letter case: "Alpha" sorts before "charlie".
    EXPECT_EQ(names(), "Alpha Bravo charlie delta ");
    // The state pass swaps pairs: higher states first, equal states not always by name.
    fill({{"d", 2}, {"c", 1}, {"b", 2}, {"a", 0}});
    worker.SortLists();
    // After the name pass (a b c d), the state pass lifts the two state-2 entries (b, d) ahead of
    // c (1), then a (0).
    EXPECT_EQ(names(), "b d c a ");
}

TEST(AlarmRecordTest, SectionsAreCutToTheirFieldsAndTheTimeIsLocal) {
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 6;
    when.tm_min = 7;
    when.tm_sec = 8;
    // tm_mon counts from 0, so 2 is shown as "03"; tm_isdst -1 lets mktime choose, so the local
    // time converts back to the same fields.
    when.tm_isdst = -1;
    auto alarm = CDeviceDirectory::CreateAlarm("CAM000000001", std::string(200, 'T'), std::string(300, 'M'),
                                               std::mktime(&when));
    EXPECT_EQ(FIELD(*alarm, deviceId), "CAM000000001");
    // The title is cut to 127 characters and the message to 255.
    EXPECT_EQ(FIELD(*alarm, title), std::string(127, 'T'));
    EXPECT_EQ(FIELD(*alarm, message), std::string(255, 'M'));
    EXPECT_EQ(FIELD(*alarm, received), "2024-03-05 06:07:08");
}

}  // namespace
}  // namespace vm
