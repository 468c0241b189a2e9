#include "platform/syncml/SyncMLCodec.h"

#include "platform/foundation/XmlText.h"

#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace daymark {

namespace {

constexpr const char* kSyncMLNamespace = "SYNCML:SYNCML1.2";
constexpr const char* kMetInfNamespace = "syncml:metinf";
constexpr const char* kDevInfNamespace = "syncml:devinf";
constexpr const char* kDevInfType = "application/vnd.syncml-devinf+xml";
constexpr const char* kDevInfURI = "./devinf12";

// Raw output without empty-element shortcuts: the nodes built with the XML
// library (the header, device information) print as the text written by
// hand for the other commands would.
constexpr unsigned kPrintFlags = pugi::format_raw | pugi::format_no_empty_element_tags;
constexpr std::string_view kBodyEnd = "</SyncBody></SyncML>";
constexpr std::string_view kSyncEnd = "</Sync>";

struct StringWriter : pugi::xml_writer {
    std::string& text;
    explicit StringWriter(std::string& out)
        : text(out)
    {
    }
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
};

// Element names are matched without a namespace prefix: servers are free
// to write "syncml:Data" where others write "Data".
std::string_view localName(const pugi::xml_node& node)
{
    // Names are short: one pass finds both the last colon and the end.
    const char* name = node.name();
    const char* local = name;
    const char* p = name;
    for (; *p; ++p) {
        if (*p == ':')
            local = p + 1;
    }
    return std::string_view(local, static_cast<std::size_t>(p - local));
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && localName(c) == name)
            return c;
    }
    return {};
}

pugi::xml_node path(pugi::xml_node node, std::initializer_list<std::string_view> names)
{
    for (std::string_view name : names) {
        node = child(node, name);
        if (!node)
            break;
    }
    return node;
}

constexpr bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Values are short and rarely padded: the ends are found in one pass over
// the text rather than with a search per end.
std::string trimmed(const char* text)
{
    while (isSpace(*text))
        ++text;
    const char* end = text;
    const char* lastKept = text;
    for (; *end; ++end) {
        if (!isSpace(*end))
            lastKept = end + 1;
    }
    return std::string(text, static_cast<std::size_t>(lastKept - text));
}

std::string valueOf(const pugi::xml_node& node)
{
    return node ? trimmed(node.child_value()) : std::string();
}

std::string valueOf(const pugi::xml_node& node, std::initializer_list<std::string_view> names)
{
    return valueOf(path(node, names));
}

// The first number of the message being parsed on this thread that was
// not one or did not fit an int. A number read with atoi wrapped round or
// was cut at its first wrong character, so a status the server never sent
// could pass for a success; such a message is refused as a whole.
thread_local std::string t_badNumber;

int numberOfText(const std::string& text)
{
    if (text.empty())
        return 0;
    int value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), end, value);
    if (error != std::errc() || stop != end) {
        if (t_badNumber.empty())
            t_badNumber = text;
        return 0;
    }
    return value;
}

int numberOf(const pugi::xml_node& node)
{
    return numberOfText(valueOf(node));
}

// The element children of a node, each passed once with its local name.
// Every field is read from the first child of its name, as a look-up by
// name would find it; the children are walked once instead of once per
// field.
template<class F>
void forEachElement(const pugi::xml_node& node, F&& fn)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            fn(localName(c), c);
    }
}

// Remembers which names were met already, so that only the first child of
// each name counts.
class FirstOfName {
public:
    bool take(unsigned bit)
    {
        if (m_seen & (1u << bit))
            return false;
        m_seen |= 1u << bit;
        return true;
    }

private:
    unsigned m_seen { 0 };
};

std::size_t elementCount(const pugi::xml_node& node)
{
    std::size_t count = 0;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        count += c.type() == pugi::node_element;
    return count;
}

// The Format and Type of a Meta element.
void readMeta(const pugi::xml_node& meta, std::string& format, std::string& type)
{
    FirstOfName first;
    forEachElement(meta, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "Format" && first.take(0))
            format = valueOf(c);
        else if (name == "Type" && first.take(1))
            type = valueOf(c);
    });
}

void readItem(const pugi::xml_node& node, const std::string& commandFormat, const std::string& commandType,
    SyncMLItem& item)
{
    FirstOfName first;
    forEachElement(node, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "Target" && first.take(0))
            item.targetURI = valueOf(c, { "LocURI" });
        else if (name == "Source" && first.take(1))
            item.sourceURI = valueOf(c, { "LocURI" });
        else if (name == "Data" && first.take(2))
            item.data = c.child_value();
        else if (name == "Meta" && first.take(3))
            readMeta(c, item.format, item.type);
    });
    if (item.format.empty())
        item.format = commandFormat;
    if (item.type.empty())
        item.type = commandType;
}

void readStatus(const pugi::xml_node& node, SyncMLCommand& command)
{
    FirstOfName first;
    forEachElement(node, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "CmdID" && first.take(0))
            command.cmdID = valueOf(c);
        else if (name == "MsgRef" && first.take(1))
            command.msgRef = valueOf(c);
        else if (name == "CmdRef" && first.take(2))
            command.cmdRef = valueOf(c);
        else if (name == "Cmd" && first.take(3))
            command.cmd = valueOf(c);
        else if (name == "TargetRef" && first.take(4))
            command.targetRef = valueOf(c);
        else if (name == "SourceRef" && first.take(5))
            command.sourceRef = valueOf(c);
        else if (name == "Data" && first.take(6))
            command.code = numberOf(c);
    });
}

// Fills a command made empty in its list, which saves moving the large
// record into place.
void readCommand(const pugi::xml_node& node, const std::string& outerFormat, const std::string& outerType,
    SyncMLCommand& command)
{
    command.name = localName(node);
    if (command.name == "Status") {
        readStatus(node, command);
        return;
    }
    // The command's own fields first; its items and inner commands inherit
    // its Meta, which may come after them.
    std::string format, type;
    pugi::xml_node firstItem;
    std::size_t items = 0, inner = 0;
    const bool isSync = command.name == "Sync";
    FirstOfName first;
    forEachElement(node, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "Item") {
            if (!firstItem)
                firstItem = c;
            ++items;
        } else if (isSync && (name == "Add" || name == "Replace" || name == "Delete")) {
            ++inner;
        } else if (name == "CmdID" && first.take(0)) {
            command.cmdID = valueOf(c);
        } else if (name == "Meta" && first.take(1)) {
            readMeta(c, format, type);
        } else if (name == "Data" && first.take(2)) {
            command.code = numberOf(c);
        } else if (name == "Target" && first.take(3)) {
            command.targetURI = valueOf(c, { "LocURI" });
        } else if (name == "Source" && first.take(4)) {
            command.sourceURI = valueOf(c, { "LocURI" });
        } else if (name == "NumberOfChanges" && first.take(5)) {
            command.numberOfChanges = numberOfText(trimmed(c.child_value()));
        }
    });
    if (format.empty())
        format = outerFormat;
    if (type.empty())
        type = outerType;
    if (command.name == "Alert") {
        // An Alert names its source in its first Item; the code is its Data.
        command.targetURI = valueOf(firstItem, { "Target", "LocURI" });
        command.sourceURI = valueOf(firstItem, { "Source", "LocURI" });
        command.last = valueOf(firstItem, { "Meta", "Anchor", "Last" });
        command.next = valueOf(firstItem, { "Meta", "Anchor", "Next" });
        command.numberOfChanges.reset();
        return;
    }
    command.code = 0;
    command.items.reserve(items);
    command.commands.reserve(inner);
    forEachElement(node, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "Item")
            readItem(c, format, type, command.items.emplace_back());
        else if (isSync && (name == "Add" || name == "Replace" || name == "Delete"))
            readCommand(c, format, type, command.commands.emplace_back());
    });
}

// Parses the text in place, in a buffer the caller lets the parser write
// into while the document lives.
std::optional<SyncMLMessage> parseInPlace(char* text, std::size_t size, std::string& problem)
{
    pugi::xml_document document;
    // Text is kept in its element rather than in a node of its own: the
    // reader only ever asks an element for its text, and a message of many
    // items parses with half the nodes.
    pugi::xml_parse_result parsed
        = document.load_buffer_inplace(text, size, pugi::parse_default | pugi::parse_embed_pcdata, pugi::encoding_utf8);
    if (!parsed) {
        problem = std::string("not XML: ") + parsed.description();
        return std::nullopt;
    }
    pugi::xml_node root = document.document_element();
    if (localName(root) != "SyncML") {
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
    t_badNumber.clear();
    FirstOfName first;
    forEachElement(header, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "SessionID" && first.take(0))
            message.sessionID = valueOf(c);
        else if (name == "MsgID" && first.take(1))
            message.msgID = valueOf(c);
        else if (name == "RespURI" && first.take(2))
            message.respURI = valueOf(c);
        else if (name == "Meta" && first.take(3)) {
            message.maxMsgSize = std::atoll(valueOf(child(c, "MaxMsgSize")).c_str());
            message.maxObjSize = std::atoll(valueOf(child(c, "MaxObjSize")).c_str());
        }
    });
    message.commands.reserve(elementCount(body));
    forEachElement(body, [&](std::string_view name, const pugi::xml_node& c) {
        if (name == "Final")
            message.final = true;
        else
            readCommand(c, {}, {}, message.commands.emplace_back());
    });
    if (!t_badNumber.empty()) {
        problem = "a number out of range or not a number: " + t_badNumber.substr(0, 40);
        return std::nullopt;
    }
    return message;
}

}

std::optional<SyncMLMessage> parseSyncMLMessage(std::string_view xml, std::string& problem)
{
    // The text is parsed in place in a buffer each thread keeps: a
    // message is a few hundred kilobytes, and a fresh copy of it for every
    // message would be memory the system has to hand out anew each time.
    // An unusually large one is not kept past its parse.
    constexpr std::size_t kKeptBuffer = 4 << 20;
    thread_local std::string buffer;
    buffer.assign(xml);
    auto message = parseInPlace(buffer.data(), buffer.size(), problem);
    if (buffer.capacity() > kKeptBuffer)
        std::string().swap(buffer);
    return message;
}

std::optional<SyncMLMessage> parseSyncMLMessageInPlace(std::string&& xml, std::string& problem)
{
    std::string text = std::move(xml);
    return parseInPlace(text.data(), text.size(), problem);
}

namespace {

void openTag(std::string& out, std::string_view name)
{
    out += '<';
    out += name;
    out += '>';
}

void closeTag(std::string& out, std::string_view name)
{
    out += "</";
    out += name;
    out += '>';
}

void element(std::string& out, std::string_view name, std::string_view value)
{
    openTag(out, name);
    appendXmlEscaped(out, value);
    closeTag(out, name);
}

void locURI(std::string& out, std::string_view name, std::string_view uri)
{
    openTag(out, name);
    element(out, "LocURI", uri);
    closeTag(out, name);
}

void metInf(std::string& out, std::string_view name, std::string_view value)
{
    out += '<';
    out += name;
    out += " xmlns=\"";
    out += kMetInfNamespace;
    out += "\">";
    appendXmlEscaped(out, value);
    closeTag(out, name);
}

}

// The message is kept as its text without the body's and the message's
// closing tags: the declaration, the header, the body's opening tag and
// the commands. The open Sync's closing tag is written with it, and its
// item commands go in before that tag.
struct SyncMLMessageBuilder::Private {
    std::string message;
    // Where the open Sync's commands end in the text.
    std::optional<std::size_t> syncEnd;
    int nextCmdID { 1 };
    // Each command added, where it went and how long it is, so that the
    // last can be taken back.
    struct Added {
        std::size_t offset;
        std::size_t length;
        bool isSync;
    };
    std::vector<Added> added;
    bool hasFinal { false };
    // Statuses to come after the header: where, how many, and the room kept
    // for them until they are placed.
    std::size_t orderedFrom { 0 };
    std::size_t deferredCount { 0 };
    std::size_t deferredRoom { 0 };

    std::string cmdID() { return std::to_string(nextCmdID++); }

    // A command of the body, appended after everything in it.
    template<class F>
    void command(F&& write, bool isSync = false)
    {
        std::size_t offset = message.size();
        write(message);
        added.push_back({ offset, message.size() - offset, isSync });
    }
    // A command of the open Sync, or of the body when none is open.
    template<class F>
    void syncCommand(F&& write)
    {
        if (!syncEnd) {
            command(write);
            return;
        }
        std::size_t offset = *syncEnd;
        std::size_t length;
        if (offset + kSyncEnd.size() == message.size()) {
            // The open Sync ends the text: the command is written in place.
            message.resize(offset);
            write(message);
            length = message.size() - offset;
            message += kSyncEnd;
        } else {
            std::string text;
            write(text);
            message.insert(offset, text);
            length = text.size();
        }
        *syncEnd += length;
        added.push_back({ offset, length, false });
    }
};

SyncMLMessageBuilder::SyncMLMessageBuilder(const Header& header, std::string buffer)
    : d(std::make_unique<Private>())
{
    buffer.clear();
    d->message = std::move(buffer);
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("SyncML");
    root.append_attribute("xmlns").set_value(kSyncMLNamespace);
    pugi::xml_node hdr = root.append_child("SyncHdr");
    auto text = [](pugi::xml_node parent, const char* name, const std::string& value) {
        parent.append_child(name).text().set(value.c_str());
    };
    auto metInfNode = [](pugi::xml_node parent, const char* name, const std::string& value) {
        pugi::xml_node node = parent.append_child(name);
        node.append_attribute("xmlns").set_value(kMetInfNamespace);
        node.text().set(value.c_str());
    };
    text(hdr, "VerDTD", "1.2");
    text(hdr, "VerProto", "SyncML/1.2");
    text(hdr, "SessionID", header.sessionID);
    text(hdr, "MsgID", header.msgID);
    text(hdr.append_child("Target"), "LocURI", header.targetURI);
    text(hdr.append_child("Source"), "LocURI", header.sourceURI);
    if (!header.credentials.empty()) {
        pugi::xml_node cred = hdr.append_child("Cred");
        pugi::xml_node meta = cred.append_child("Meta");
        metInfNode(meta, "Format", "b64");
        metInfNode(meta, "Type", "syncml:auth-basic");
        text(cred, "Data", header.credentials);
    }
    if (header.maxMsgSize > 0) {
        pugi::xml_node meta = hdr.append_child("Meta");
        metInfNode(meta, "MaxMsgSize", std::to_string(header.maxMsgSize));
        if (header.maxObjSize > 0)
            metInfNode(meta, "MaxObjSize", std::to_string(header.maxObjSize));
    }
    root.append_child("SyncBody");
    StringWriter writer(d->message);
    document.save(writer, "", kPrintFlags, pugi::encoding_utf8);
    // The body stays open: its commands are appended to the header's text.
    d->message.resize(d->message.size() - kBodyEnd.size());
}

SyncMLMessageBuilder::~SyncMLMessageBuilder() = default;

std::size_t SyncMLMessageBuilder::size() const
{
    return d->message.size() + kBodyEnd.size() + d->deferredRoom;
}

std::string_view SyncMLMessageBuilder::leadingText() const
{
    return std::string_view(d->message).substr(0, d->syncEnd ? *d->syncEnd : d->message.size());
}

bool SyncMLMessageBuilder::hasCommands() const
{
    return !d->added.empty();
}

namespace {

void writeStatus(std::string& out, const std::string& id, const SyncMLMessageBuilder::Status& status)
{
    openTag(out, "Status");
    element(out, "CmdID", id);
    element(out, "MsgRef", status.msgRef);
    element(out, "CmdRef", status.cmdRef);
    element(out, "Cmd", status.cmd);
    if (!status.targetRef.empty())
        element(out, "TargetRef", status.targetRef);
    if (!status.sourceRef.empty())
        element(out, "SourceRef", status.sourceRef);
    element(out, "Data", std::to_string(status.code));
    closeTag(out, "Status");
}

// Statuses numbered from 1, and where each ends in the text when asked.
std::string statusesText(
    const std::vector<SyncMLMessageBuilder::Status>& statuses, std::vector<std::size_t>* ends = nullptr)
{
    std::string text;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        writeStatus(text, std::to_string(i + 1), statuses[i]);
        if (ends)
            ends->push_back(text.size());
    }
    return text;
}

}

void SyncMLMessageBuilder::addStatus(const Status& status)
{
    std::string id = d->cmdID();
    d->command([&](std::string& out) { writeStatus(out, id, status); });
}

void SyncMLMessageBuilder::deferStatuses(const std::vector<Status>& likely)
{
    if (!d->added.empty() || d->deferredCount > 0 || likely.empty())
        return;
    d->orderedFrom = d->message.size();
    d->deferredCount = likely.size();
    d->deferredRoom = statusesText(likely).size();
    d->nextCmdID += static_cast<int>(likely.size());
}

bool SyncMLMessageBuilder::placeStatuses(const std::vector<Status>& statuses)
{
    if (d->deferredRoom == 0)
        return statuses.empty();
    if (statuses.size() != d->deferredCount)
        return false;
    std::vector<std::size_t> ends;
    std::string text = statusesText(statuses, &ends);
    if (text.size() > d->deferredRoom)
        return false;
    const std::size_t at = d->orderedFrom;
    d->message.insert(at, text);
    for (auto& added : d->added)
        added.offset += text.size();
    std::vector<Private::Added> placed;
    std::size_t start = 0;
    for (std::size_t end : ends) {
        placed.push_back({ at + start, end - start, false });
        start = end;
    }
    d->added.insert(d->added.begin(), placed.begin(), placed.end());
    if (d->syncEnd)
        *d->syncEnd += text.size();
    d->orderedFrom = at + text.size();
    d->deferredRoom = 0;
    return true;
}

std::size_t SyncMLMessageBuilder::orderedFrom() const
{
    return d->orderedFrom;
}

std::string SyncMLMessageBuilder::addAlert(int code, const std::string& target, const std::string& source,
    const std::string& last, const std::string& next)
{
    std::string id = d->cmdID();
    d->command([&](std::string& out) {
        openTag(out, "Alert");
        element(out, "CmdID", id);
        element(out, "Data", std::to_string(code));
        openTag(out, "Item");
        locURI(out, "Target", target);
        locURI(out, "Source", source);
        openTag(out, "Meta");
        out += "<Anchor xmlns=\"";
        out += kMetInfNamespace;
        out += "\">";
        element(out, "Last", last);
        element(out, "Next", next);
        closeTag(out, "Anchor");
        closeTag(out, "Meta");
        closeTag(out, "Item");
        closeTag(out, "Alert");
    });
    return id;
}

std::string SyncMLMessageBuilder::addNextMessageAlert()
{
    std::string id = d->cmdID();
    d->command([&](std::string& out) {
        openTag(out, "Alert");
        element(out, "CmdID", id);
        element(out, "Data", "222");
        closeTag(out, "Alert");
    });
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

namespace {

// A command with device information, built with the XML library and
// printed onto the body.
void printDevInfCommand(std::string& out, const std::string& id, const SyncMLDevInf& devInf, const char* name,
    const std::string* msgRef, const std::string* cmdRef)
{
    pugi::xml_document scratch;
    pugi::xml_node node = scratch.append_child(name);
    node.append_child("CmdID").text().set(id.c_str());
    if (msgRef && cmdRef) {
        node.append_child("MsgRef").text().set(msgRef->c_str());
        node.append_child("CmdRef").text().set(cmdRef->c_str());
    }
    pugi::xml_node type = node.append_child("Meta").append_child("Type");
    type.append_attribute("xmlns").set_value(kMetInfNamespace);
    type.text().set(kDevInfType);
    pugi::xml_node item = node.append_child("Item");
    item.append_child("Source").append_child("LocURI").text().set(kDevInfURI);
    writeDevInf(item.append_child("Data"), devInf);
    StringWriter writer(out);
    node.print(writer, "", kPrintFlags, pugi::encoding_utf8);
}

}

std::string SyncMLMessageBuilder::addDevInfPut(const SyncMLDevInf& devInf)
{
    std::string id = d->cmdID();
    d->command([&](std::string& out) { printDevInfCommand(out, id, devInf, "Put", nullptr, nullptr); });
    return id;
}

std::string SyncMLMessageBuilder::addDevInfResults(
    const std::string& msgRef, const std::string& cmdRef, const SyncMLDevInf& devInf)
{
    std::string id = d->cmdID();
    d->command([&](std::string& out) { printDevInfCommand(out, id, devInf, "Results", &msgRef, &cmdRef); });
    return id;
}

std::string SyncMLMessageBuilder::openSync(
    const std::string& target, const std::string& source, std::optional<int> numberOfChanges)
{
    std::string id = d->cmdID();
    d->command(
        [&](std::string& out) {
            openTag(out, "Sync");
            element(out, "CmdID", id);
            locURI(out, "Target", target);
            locURI(out, "Source", source);
            if (numberOfChanges)
                element(out, "NumberOfChanges", std::to_string(*numberOfChanges));
            d->syncEnd = out.size();
            out += kSyncEnd;
        },
        true);
    return id;
}

std::string SyncMLMessageBuilder::addItemCommand(const std::string& name, const std::string& key,
    const std::string& data, const std::string& type, const std::string& format)
{
    std::string id = d->cmdID();
    // The name is one of the kit's command names, and like every value it
    // ends at a NUL.
    std::string_view tag(name.c_str());
    d->syncCommand([&](std::string& out) {
        openTag(out, tag);
        element(out, "CmdID", id);
        openTag(out, "Meta");
        if (!type.empty())
            metInf(out, "Type", type);
        if (!format.empty() && !data.empty())
            metInf(out, "Format", format);
        closeTag(out, "Meta");
        openTag(out, "Item");
        locURI(out, "Source", key);
        if (!data.empty())
            element(out, "Data", data);
        closeTag(out, "Item");
        closeTag(out, tag);
    });
    return id;
}

void SyncMLMessageBuilder::removeLastCommand()
{
    if (d->added.empty())
        return;
    Private::Added last = d->added.back();
    d->added.pop_back();
    d->message.erase(last.offset, last.length);
    if (last.isSync)
        d->syncEnd.reset();
    else if (d->syncEnd && last.offset < *d->syncEnd)
        *d->syncEnd -= last.length;
}

std::string SyncMLMessageBuilder::addMap(const std::string& target, const std::string& source,
    const std::vector<std::pair<std::string, std::string>>& guidToLuid)
{
    d->syncEnd.reset();
    std::string id = d->cmdID();
    d->command([&](std::string& out) {
        openTag(out, "Map");
        element(out, "CmdID", id);
        locURI(out, "Target", target);
        locURI(out, "Source", source);
        for (const auto& [guid, luid] : guidToLuid) {
            openTag(out, "MapItem");
            locURI(out, "Target", guid);
            locURI(out, "Source", luid);
            closeTag(out, "MapItem");
        }
        closeTag(out, "Map");
    });
    return id;
}

void SyncMLMessageBuilder::setFinal()
{
    if (d->hasFinal)
        return;
    d->hasFinal = true;
    d->message += "<Final></Final>";
}

std::string SyncMLMessageBuilder::takeText()
{
    d->message += kBodyEnd;
    std::string text = std::move(d->message);
    d = std::make_unique<Private>();
    return text;
}

std::string SyncMLMessageBuilder::text() const
{
    std::string text;
    text.reserve(size());
    text += d->message;
    text += kBodyEnd;
    return text;
}

}
