/*
 * Writes the three XML bodies the login server sends, using tinyxml2's XMLPrinter in memory: a
 * declaration, a root element with a count attribute, then one child per group, device, state or
 * user. Every text and string attribute taken from stored data passes through Clean first. The
 * functions are static and share no state.
 */
#include "testbed/kestrel-server/CXmlDocuments.h"

#include <tinyxml2.h>

namespace vm::kserver {

namespace {

// XML 1.0 has no place for control characters; a name typed with one still makes a valid document.
std::string Clean(std::string text) {
    // Example: "a\x01b" becomes "a b"; tab, LF and CR stay.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') c = ' ';
    return text;
}

// An empty text gives an empty element, which is how "remark" and "remark2" are always written.
void TextElement(tinyxml2::XMLPrinter& printer, const char* name, const std::string& text) {
    printer.OpenElement(name);
    printer.PushText(Clean(text).c_str());
    printer.CloseElement();
}

// CStrSize counts the terminating NUL, hence the minus one.
std::string Finish(tinyxml2::XMLPrinter& printer) { return std::string(printer.CStr(), std::size_t(printer.CStrSize() - 1)); }

}  // namespace

std::string CXmlDocuments::DevInfo(const std::vector<GroupRow>& groups, const std::vector<DeviceRow>& devices) {
    tinyxml2::XMLPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.OpenElement("dev-info");
    // The count covers both kinds: 2 groups and 3 devices give count="5". All groups are written
    // before any device.
    printer.PushAttribute("count", int(groups.size() + devices.size()));
    for (const GroupRow& group : groups) {
        printer.OpenElement("group");
        printer.PushAttribute("id", group.id);
        printer.PushAttribute("name", Clean(group.name).c_str());
        printer.PushAttribute("parent", group.parent);
        printer.CloseElement();
    }
    for (const DeviceRow& device : devices) {
        printer.OpenElement("dev");
        printer.PushAttribute("id", Clean(device.hid).c_str());
        TextElement(printer, "name", device.name);
        TextElement(printer, "type", std::to_string(device.type));
        TextElement(printer, "hversion", device.hversion);
        TextElement(printer, "sversion", device.sversion);
        TextElement(printer, "group", std::to_string(device.groupId));
        TextElement(printer, "tips", device.tips);
        TextElement(printer, "remark", "");
        TextElement(printer, "remark2", "");
        TextElement(printer, "url", device.url);
        printer.CloseElement();
    }
    printer.CloseElement();
    return Finish(printer);
}

std::string CXmlDocuments::UsrInfo(const UserRow& user) {
    tinyxml2::XMLPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.OpenElement("usr-info");
    // Always 1: the document holds exactly one user.
    printer.PushAttribute("count", 1);
    printer.OpenElement("user");
    printer.PushAttribute("usrname", Clean(user.name).c_str());
    TextElement(printer, "name", user.nickname);
    TextElement(printer, "type", std::to_string(user.type));
    printer.CloseElement();
    printer.CloseElement();
    return Finish(printer);
}

std::string CXmlDocuments::DevStatus(const std::vector<DeviceState>& states) {
    tinyxml2::XMLPrinter printer;
    printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    printer.OpenElement("dev-status");
    // Each device's status is written as a plain integer attribute.
    printer.PushAttribute("count", int(states.size()));
    for (const DeviceState& state : states) {
        printer.OpenElement("dev");
        printer.PushAttribute("id", Clean(state.hid).c_str());
        printer.PushAttribute("status", state.status);
        printer.PushAttribute("url", Clean(state.url).c_str());
        printer.CloseElement();
    }
    printer.CloseElement();
    return Finish(printer);
}

}  // namespace vm::kserver
