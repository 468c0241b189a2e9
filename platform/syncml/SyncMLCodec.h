#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// The SyncML DS 1.2 messages of a client session as plain records, and
// their XML form. Only what a client reads or writes is kept.

struct SyncMLItem {
    std::string targetURI;
    std::string sourceURI;
    std::string data;   // as on the wire (Base64 when format is "b64")
    std::string format; // the item's or its command's Meta Format
    std::string type;
};

struct SyncMLCommand {
    std::string name; // Status, Alert, Sync, Add, Replace, Delete, Map, Put, Get, Results
    std::string cmdID;
    // Status
    std::string msgRef, cmdRef, cmd, targetRef, sourceRef;
    // The status code, or the alert code; 0 when missing.
    int code { 0 };
    // Alert, Sync and Map address their sources here.
    std::string targetURI, sourceURI;
    std::string last, next;
    std::optional<int> numberOfChanges;
    std::vector<SyncMLItem> items;
    std::vector<SyncMLCommand> commands; // the commands inside a Sync
};

struct SyncMLMessage {
    std::string sessionID;
    std::string msgID;
    std::string respURI;
    // The limits the server announces in its header's Meta; 0 when it
    // names none.
    long long maxMsgSize { 0 };
    long long maxObjSize { 0 };
    bool final { false };
    std::vector<SyncMLCommand> commands;
};

// nullopt, with the reason, when the text is not a SyncML message.
std::optional<SyncMLMessage> parseSyncMLMessage(std::string_view xml, std::string& problem);
// The same, parsing in the given text's own buffer instead of a copy: the
// text is used up.
std::optional<SyncMLMessage> parseSyncMLMessageInPlace(std::string&& xml, std::string& problem);

// What the client says about the device.
struct SyncMLDevInf {
    std::string devID, man, mod, oem, fwv, swv, hwv, devType;
    bool utc { true };
    bool loSupport { false };
    bool nocSupport { true };
    struct DataStore {
        std::string name, type, version;
    };
    std::vector<DataStore> dataStores;
};

// An outgoing message built command by command; size() is the exact length
// of text() so far, so a sender can stop before a limit.
class SyncMLMessageBuilder {
public:
    struct Header {
        std::string sessionID;
        std::string msgID;
        std::string targetURI;
        std::string sourceURI;
        std::string credentials; // Base64 of "user:password"; empty sends none
        long long maxMsgSize { 0 };
        long long maxObjSize { 0 };
    };
    struct Status {
        std::string msgRef, cmdRef, cmd, targetRef, sourceRef;
        int code { 200 };
    };

    // The text is written into `buffer`, whose content is dropped: a sender
    // that writes message after message hands back the room of one sent
    // (takeText) instead of growing a new text each time.
    explicit SyncMLMessageBuilder(const Header& header, std::string buffer = {});
    ~SyncMLMessageBuilder();
    SyncMLMessageBuilder(const SyncMLMessageBuilder&) = delete;
    SyncMLMessageBuilder& operator=(const SyncMLMessageBuilder&) = delete;

    std::size_t size() const;
    // The start of text() up to where the next command would go (the open
    // Sync's end, else the end of the body): commands added later change
    // nothing before it, only taking one back does.
    std::string_view leadingText() const;
    // Whether anything but the header is in the body.
    bool hasCommands() const;

    void addStatus(const Status& status);
    // Keeps the place after the header for statuses that are known only
    // later (placeStatuses): they are numbered first, the commands added
    // meanwhile after them, and size() counts the room `likely` would take.
    // Only before any command.
    void deferStatuses(const std::vector<Status>& likely);
    // Writes the statuses into the place kept for them; false, leaving the
    // message as it was, when they are not as many as were kept for or do
    // not fit into the room.
    bool placeStatuses(const std::vector<Status>& statuses);
    // Where the text written in order begins: 0, or for a message with
    // deferred statuses the place kept for them (the end of the statuses
    // once placed). The text before it was written last.
    std::size_t orderedFrom() const;
    std::string addAlert(int code, const std::string& target, const std::string& source,
        const std::string& last, const std::string& next);
    std::string addNextMessageAlert();
    std::string addDevInfPut(const SyncMLDevInf& devInf);
    std::string addDevInfResults(const std::string& msgRef, const std::string& cmdRef, const SyncMLDevInf& devInf);
    // Opens a Sync; the item commands that follow go inside it.
    std::string openSync(const std::string& target, const std::string& source, std::optional<int> numberOfChanges);
    // Adds one item command to the open Sync; data is already encoded as
    // `format` says (empty data: no Data element).
    std::string addItemCommand(const std::string& name, const std::string& key, const std::string& data,
        const std::string& type, const std::string& format);
    // Takes back the last command added (it did not fit).
    void removeLastCommand();
    std::string addMap(const std::string& target, const std::string& source,
        const std::vector<std::pair<std::string, std::string>>& guidToLuid);
    void setFinal();

    std::string text() const;
    // The text, without a copy; the builder is left empty.
    std::string takeText();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}
