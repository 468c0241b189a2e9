#include "platform/syncml/SyncMLCodec.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>

namespace daymark {

namespace {

constexpr const char* kSyncMLNamespace = "SYNCML:SYNCML1.2";
constexpr const char* kMetInfNamespace = "syncml:metinf";
constexpr const char* kDevInfNamespace = "syncml:devinf";
constexpr const char* kDevInfType = "application/vnd.syncml-devinf+xml";
constexpr const char* kDevInfURI = "./devinf12";

// Raw output without empty-element shortcuts, so the printed length of a
// message is the sum of the printed lengths of its parts.
constexpr unsigned kPrintFlags = pugi::format_raw | pugi::format_no_empty_element_tags;

struct CountingWriter : pugi::xml_writer {
    std::size_t count { 0 };
    void write(const void*, std::size_t size) override { count += size; }
};

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::size_t printedSize(const pugi::xml_node& node)
{
    CountingWriter writer;
    node.print(writer, "", kPrintFlags, pugi::encoding_utf8);
    return writer.count;
}

// Element names are matched without a namespace prefix: servers are free
// to write "syncml:Data" where others write "Data".
const char* localName(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_node child(const pugi::xml_node& node, const char* name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && std::strcmp(localName(c.name()), name) == 0)
            return c;
    }
    return {};
}

pugi::xml_node path(pugi::xml_node node, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        node = child(node, name);
        if (!node)
            break;
    }
    return node;
}

std::string trimmed(const char* text)
{
    std::string value(text);
    auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    auto last = value.find_last_not_of(" \t\r\n");
    return value.substr(first, last - first + 1);
}

std::string valueOf(const pugi::xml_node& node, std::initializer_list<const char*> names)
{
    pugi::xml_node found = path(node, names);
    return found ? trimmed(found.child_value()) : std::string();
}

int numberOf(const pugi::xml_node& node, std::initializer_list<const char*> names)
{
    std::string text = valueOf(node, names);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

SyncMLItem readItem(const pugi::xml_node& node, const std::string& commandFormat, const std::string& commandType)
{
    SyncMLItem item;
    item.targetURI = valueOf(node, { "Target", "LocURI" });
    item.sourceURI = valueOf(node, { "Source", "LocURI" });
    if (pugi::xml_node data = child(node, "Data"))
        item.data = data.child_value();
    item.format = valueOf(node, { "Meta", "Format" });
    if (item.format.empty())
        item.format = commandFormat;
    item.type = valueOf(node, { "Meta", "Type" });
    if (item.type.empty())
        item.type = commandType;
    return item;
}

SyncMLCommand readCommand(const pugi::xml_node& node, const std::string& outerFormat, const std::string& outerType)
{
    SyncMLCommand command;
    command.name = localName(node.name());
    command.cmdID = valueOf(node, { "CmdID" });
    if (command.name == "Status") {
        command.msgRef = valueOf(node, { "MsgRef" });
        command.cmdRef = valueOf(node, { "CmdRef" });
        command.cmd = valueOf(node, { "Cmd" });
        command.targetRef = valueOf(node, { "TargetRef" });
        command.sourceRef = valueOf(node, { "SourceRef" });
        command.code = numberOf(node, { "Data" });
        return command;
    }
    std::string format = valueOf(node, { "Meta", "Format" });
    std::string type = valueOf(node, { "Meta", "Type" });
    if (format.empty())
        format = outerFormat;
    if (type.empty())
        type = outerType;
    if (command.name == "Alert") {
        command.code = numberOf(node, { "Data" });
        pugi::xml_node item = child(node, "Item");
        command.targetURI = valueOf(item, { "Target", "LocURI" });
        command.sourceURI = valueOf(item, { "Source", "LocURI" });
        command.last = valueOf(item, { "Meta", "Anchor", "Last" });
        command.next = valueOf(item, { "Meta", "Anchor", "Next" });
        return command;
    }
    command.targetURI = valueOf(node, { "Target", "LocURI" });
    command.sourceURI = valueOf(node, { "Source", "LocURI" });
    if (pugi::xml_node changes = child(node, "NumberOfChanges"))
        command.numberOfChanges = std::atoi(changes.child_value());
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        std::string name = localName(c.name());
        if (name == "Item")
            command.items.push_back(readItem(c, format, type));
        else if (command.name == "Sync" && (name == "Add" || name == "Replace" || name == "Delete"))
            command.commands.push_back(readCommand(c, format, type));
    }
    return command;
}

}

std::optional<SyncMLMessage> parseSyncMLMessage(std::string_view xml, std::string& problem)
{
    pugi::xml_document document;
    pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        problem = std::string("not XML: ") + parsed.description();
        return std::nullopt;
    }
    pugi::xml_node root = document.document_element();
    if (std::strcmp(localName(root.name()), "SyncML") != 0) {
        problem = "not a SyncML message";
        return std::nullopt;
    }
    pugi::xml_node header = child(root, "SyncHdr");
    pugi::xml_node body = child(root, "SyncBody");
    if (!header || !body) {
        problem = "a message without header or body";
        return std::nullopt;
    }
    SyncMLMessage message;
    message.sessionID = valueOf(header, { "SessionID" });
    message.msgID = valueOf(header, { "MsgID" });
    message.respURI = valueOf(header, { "RespURI" });
    for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (std::strcmp(localName(c.name()), "Final") == 0)
            message.final = true;
        else
            message.commands.push_back(readCommand(c, {}, {}));
    }
    return message;
}

struct SyncMLMessageBuilder::Private {
    pugi::xml_document document;
    pugi::xml_node body;
    pugi::xml_node openSync;
    std::size_t size { 0 };
    int nextCmdID { 1 };
    // Each command added, with its printed length, so the last can be taken back.
    std::vector<std::pair<pugi::xml_node, std::size_t>> added;
    bool hasFinal { false };

    std::string cmdID() { return std::to_string(nextCmdID++); }

    static void text(pugi::xml_node parent, const char* name, const std::string& value)
    {
        parent.append_child(name).text().set(value.c_str());
    }
    static void locURI(pugi::xml_node parent, const char* name, const std::string& uri)
    {
        text(parent.append_child(name), "LocURI", uri);
    }
    static void metInf(pugi::xml_node parent, const char* name, const std::string& value)
    {
        pugi::xml_node node = parent.append_child(name);
        node.append_attribute("xmlns").set_value(kMetInfNamespace);
        node.text().set(value.c_str());
    }

    pugi::xml_node begin(const char* name) { return body.append_child(name); }
    void account(pugi::xml_node node)
    {
        std::size_t length = printedSize(node);
        size += length;
        added.emplace_back(node, length);
    }
};

SyncMLMessageBuilder::SyncMLMessageBuilder(const Header& header)
    : d(std::make_unique<Private>())
{
    pugi::xml_node root = d->document.append_child("SyncML");
    root.append_attribute("xmlns").set_value(kSyncMLNamespace);
    pugi::xml_node hdr = root.append_child("SyncHdr");
    Private::text(hdr, "VerDTD", "1.2");
    Private::text(hdr, "VerProto", "SyncML/1.2");
    Private::text(hdr, "SessionID", header.sessionID);
    Private::text(hdr, "MsgID", header.msgID);
    Private::locURI(hdr, "Target", header.targetURI);
    Private::locURI(hdr, "Source", header.sourceURI);
    if (!header.credentials.empty()) {
        pugi::xml_node cred = hdr.append_child("Cred");
        pugi::xml_node meta = cred.append_child("Meta");
        Private::metInf(meta, "Format", "b64");
        Private::metInf(meta, "Type", "syncml:auth-basic");
        Private::text(cred, "Data", header.credentials);
    }
    if (header.maxMsgSize > 0) {
        pugi::xml_node meta = hdr.append_child("Meta");
        Private::metInf(meta, "MaxMsgSize", std::to_string(header.maxMsgSize));
        if (header.maxObjSize > 0)
            Private::metInf(meta, "MaxObjSize", std::to_string(header.maxObjSize));
    }
    d->body = root.append_child("SyncBody");
    CountingWriter writer;
    d->document.save(writer, "", kPrintFlags, pugi::encoding_utf8);
    d->size = writer.count;
}

SyncMLMessageBuilder::~SyncMLMessageBuilder() = default;

std::size_t SyncMLMessageBuilder::size() const
{
    return d->size;
}

bool SyncMLMessageBuilder::hasCommands() const
{
    return !d->added.empty();
}

void SyncMLMessageBuilder::addStatus(const Status& status)
{
    pugi::xml_node node = d->begin("Status");
    Private::text(node, "CmdID", d->cmdID());
    Private::text(node, "MsgRef", status.msgRef);
    Private::text(node, "CmdRef", status.cmdRef);
    Private::text(node, "Cmd", status.cmd);
    if (!status.targetRef.empty())
        Private::text(node, "TargetRef", status.targetRef);
    if (!status.sourceRef.empty())
        Private::text(node, "SourceRef", status.sourceRef);
    Private::text(node, "Data", std::to_string(status.code));
    d->account(node);
}

std::string SyncMLMessageBuilder::addAlert(int code, const std::string& target, const std::string& source,
    const std::string& last, const std::string& next)
{
    std::string id = d->cmdID();
    pugi::xml_node node = d->begin("Alert");
    Private::text(node, "CmdID", id);
    Private::text(node, "Data", std::to_string(code));
    pugi::xml_node item = node.append_child("Item");
    Private::locURI(item, "Target", target);
    Private::locURI(item, "Source", source);
    pugi::xml_node anchor = item.append_child("Meta").append_child("Anchor");
    anchor.append_attribute("xmlns").set_value(kMetInfNamespace);
    Private::text(anchor, "Last", last);
    Private::text(anchor, "Next", next);
    d->account(node);
    return id;
}

std::string SyncMLMessageBuilder::addNextMessageAlert()
{
    std::string id = d->cmdID();
    pugi::xml_node node = d->begin("Alert");
    Private::text(node, "CmdID", id);
    Private::text(node, "Data", "222");
    d->account(node);
    return id;
}

namespace {

void writeDevInf(pugi::xml_node data, const SyncMLDevInf& devInf)
{
    pugi::xml_node node = data.append_child("DevInf");
    node.append_attribute("xmlns").set_value(kDevInfNamespace);
    auto text = [&](const char* name, const std::string& value) { node.append_child(name).text().set(value.c_str()); };
    text("VerDTD", "1.2");
    text("Man", devInf.man);
    text("Mod", devInf.mod);
    text("OEM", devInf.oem);
    text("FwV", devInf.fwv);
    text("SwV", devInf.swv);
    text("HwV", devInf.hwv);
    text("DevID", devInf.devID);
    text("DevTyp", devInf.devType);
    if (devInf.utc)
        node.append_child("UTC");
    if (devInf.loSupport)
        node.append_child("SupportLargeObjs");
    if (devInf.nocSupport)
        node.append_child("SupportNumberOfChanges");
    for (const auto& store : devInf.dataStores) {
        pugi::xml_node ds = node.append_child("DataStore");
        ds.append_child("SourceRef").text().set(store.name.c_str());
        for (const char* direction : { "Rx-Pref", "Tx-Pref" }) {
            pugi::xml_node pref = ds.append_child(direction);
            pref.append_child("CTType").text().set(store.type.c_str());
            pref.append_child("VerCT").text().set(store.version.c_str());
        }
        pugi::xml_node caps = ds.append_child("SyncCap");
        for (int type = 1; type <= 7; ++type)
            caps.append_child("SyncType").text().set(type);
    }
}

}

std::string SyncMLMessageBuilder::addDevInfPut(const SyncMLDevInf& devInf)
{
    std::string id = d->cmdID();
    pugi::xml_node node = d->begin("Put");
    Private::text(node, "CmdID", id);
    Private::metInf(node.append_child("Meta"), "Type", kDevInfType);
    pugi::xml_node item = node.append_child("Item");
    Private::locURI(item, "Source", kDevInfURI);
    writeDevInf(item.append_child("Data"), devInf);
    d->account(node);
    return id;
}

std::string SyncMLMessageBuilder::addDevInfResults(
    const std::string& msgRef, const std::string& cmdRef, const SyncMLDevInf& devInf)
{
    std::string id = d->cmdID();
    pugi::xml_node node = d->begin("Results");
    Private::text(node, "CmdID", id);
    Private::text(node, "MsgRef", msgRef);
    Private::text(node, "CmdRef", cmdRef);
    Private::metInf(node.append_child("Meta"), "Type", kDevInfType);
    pugi::xml_node item = node.append_child("Item");
    Private::locURI(item, "Source", kDevInfURI);
    writeDevInf(item.append_child("Data"), devInf);
    d->account(node);
    return id;
}

std::string SyncMLMessageBuilder::openSync(
    const std::string& target, const std::string& source, std::optional<int> numberOfChanges)
{
    std::string id = d->cmdID();
    pugi::xml_node node = d->begin("Sync");
    Private::text(node, "CmdID", id);
    Private::locURI(node, "Target", target);
    Private::locURI(node, "Source", source);
    if (numberOfChanges)
        Private::text(node, "NumberOfChanges", std::to_string(*numberOfChanges));
    d->account(node);
    d->openSync = node;
    return id;
}

std::string SyncMLMessageBuilder::addItemCommand(const std::string& name, const std::string& key,
    const std::string& data, const std::string& type, const std::string& format)
{
    std::string id = d->cmdID();
    pugi::xml_node parent = d->openSync ? d->openSync : d->body;
    pugi::xml_node node = parent.append_child(name.c_str());
    Private::text(node, "CmdID", id);
    pugi::xml_node meta = node.append_child("Meta");
    if (!type.empty())
        Private::metInf(meta, "Type", type);
    if (!format.empty() && !data.empty())
        Private::metInf(meta, "Format", format);
    pugi::xml_node item = node.append_child("Item");
    Private::locURI(item, "Source", key);
    if (!data.empty())
        Private::text(item, "Data", data);
    d->account(node);
    return id;
}

void SyncMLMessageBuilder::removeLastCommand()
{
    if (d->added.empty())
        return;
    auto [node, length] = d->added.back();
    d->added.pop_back();
    if (node == d->openSync)
        d->openSync = {};
    node.parent().remove_child(node);
    d->size -= length;
}

std::string SyncMLMessageBuilder::addMap(const std::string& target, const std::string& source,
    const std::vector<std::pair<std::string, std::string>>& guidToLuid)
{
    d->openSync = {};
    std::string id = d->cmdID();
    pugi::xml_node node = d->begin("Map");
    Private::text(node, "CmdID", id);
    Private::locURI(node, "Target", target);
    Private::locURI(node, "Source", source);
    for (const auto& [guid, luid] : guidToLuid) {
        pugi::xml_node item = node.append_child("MapItem");
        Private::locURI(item, "Target", guid);
        Private::locURI(item, "Source", luid);
    }
    d->account(node);
    return id;
}

void SyncMLMessageBuilder::setFinal()
{
    if (d->hasFinal)
        return;
    d->hasFinal = true;
    pugi::xml_node node = d->body.append_child("Final");
    d->size += printedSize(node);
}

std::string SyncMLMessageBuilder::text() const
{
    StringWriter writer;
    d->document.save(writer, "", kPrintFlags, pugi::encoding_utf8);
    return writer.text;
}

}
