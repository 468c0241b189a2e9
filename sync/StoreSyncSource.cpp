#include "sync/StoreSyncSource.h"

#include "platform/foundation/Encoding.h"
#include "platform/syncml/SQLiteKeyValueStore.h"
#include "platform/syncml/SyncClient.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/MessageFields.h"
#include "sync/RowVersions.h"
#include "sync/VersionMerge.h"
#include "sync/iPhoneClientConfig.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <random>

namespace daymark {

namespace {

constexpr int kStatusOK = 200;
constexpr int kStatusAdded = 201;
constexpr int kStatusNotDeleted = 211;
constexpr int kStatusNotFound = 404;
constexpr int kStatusServerWins = 419;
constexpr int kStatusUnsupportedMediaType = 415;
constexpr int kStatusCommandFailed = 500;

// The fingerprint and the item tag a cached signature ("<modified>
// <fingerprint> <tag>") carries; a signature of an older build has the time
// alone, or the time and the fingerprint.
StoreSyncSource::CachedItem cachedItemOfSignature(const std::string& signature)
{
    StoreSyncSource::CachedItem cached;
    auto hexAt = [&](std::size_t from, std::size_t to) -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        auto [end, error] = std::from_chars(signature.data() + from, signature.data() + to, value, 16);
        if (error != std::errc() || end != signature.data() + to)
            return std::nullopt;
        return value;
    };
    const std::size_t space = signature.find(' ');
    if (space == std::string::npos)
        return cached;
    const std::size_t second = signature.find(' ', space + 1);
    cached.fingerprint = hexAt(space + 1, second == std::string::npos ? signature.size() : second);
    if (cached.fingerprint && second != std::string::npos)
        cached.itemTag = hexAt(second + 1, signature.size());
    return cached;
}

// The item cache's keys of the versions held of a row: this prefix and the
// row's key. No item key has it.
constexpr std::string_view kHeldPrefix = "held:";
// How many versions of a row are remembered; the oldest go first.
constexpr std::size_t kHeldPerRow = 32;
// The item cache's keys of the line of a row's version (see kLineField):
// this prefix and the row's key; the line ends in the version the row
// last sent or took. As long as a row's list of versions held.
constexpr std::string_view kLinePrefix = "line:";
// The item cache's keys of rows given up for a newer version under another
// item: their old item is deleted on the server with the next sync.
constexpr std::string_view kRetiredPrefix = "retired:";
// The uuid of the record whose row gave way, under this prefix and the old
// item's key, for as long as that item's deletion is due.
constexpr std::string_view kRetiredRecordPrefix = "retired-record:";
// The tag drawn for the item a row's Add makes, kept until the server
// answers the Add.
constexpr std::string_view kDrawnPrefix = "drawn:";
// The server's id of the item a key was mapped to when the server sent it
// as new: the item the key stood for, should the server later store this
// device's Replace under the key as a new item and send that one back.
constexpr std::string_view kServerIdPrefix = "server:";
// The item cache's entries as they stood before a refresh from the server
// emptied it, under this prefix and their own key, until the refresh ends.
constexpr std::string_view kSetAsidePrefix = "before-refresh:";
// Present while such entries are: a sync's start looks this one key up
// rather than reading the whole cache for them.
constexpr std::string_view kSetAsideMark = "before-refresh";
// The last version of a row the server's Delete removed, under this prefix
// and the record's uuid: the order it was kept in, the versions the row
// held and its message in Base64, a line each. The most recent are kept.
constexpr std::string_view kGonePrefix = "gone:";
constexpr std::size_t kGoneKept = 64;
// The versions of a row (see RowVersions), under this prefix and the row's
// key, written with each message of the session that learns them.
constexpr std::string_view kVersionsPrefix = "versions:";
// A row whose content a session owes the server (kept over the server's
// item, or holding a version another item brought), under this prefix and
// the row's key, written with each message until the session's end marks
// the row to go out: a session cut short leaves the mark, and the next
// session's start marks the row.
constexpr std::string_view kSendAgainPrefix = "send-again:";
// A row whose content the server took (answered its Add or Replace with
// success), under this prefix and the row's key, with the modified time
// the content went out with: written with the message that brings the
// answer and dropped once the session's end has marked the row in step. A
// session cut short leaves it, and the next session's start marks the row
// as that end would have. (A deletion the server took needs no such mark:
// the row stays deleted here, and its deletion goes out again.)
constexpr std::string_view kSentTakenPrefix = "sent-taken:";
// The number this device's saves draw their versions' nonces from, drawn
// once and kept.
constexpr std::string_view kVersionSalt = "version-salt";
// The record a conflict copy belongs to, under this prefix and the copy's
// uuid.
constexpr std::string_view kCopyRecordPrefix = "copy-of:";

// The field of an item's message that carries its ancestry: the
// fingerprints of the versions its row held before it was edited, packed
// as little-endian 64-bit words. A number no message of the stores
// declares, so a reader that does not know it skips it, and a version's
// fingerprint (over the record as read) never covers it.
constexpr std::uint64_t kAncestryField = 4001;
// The field that carries an item's tag: a random number drawn when the
// item is made on the server (a row going out as an Add), which every
// device reads from the item itself. Of two items that stand for one
// record, the one with the lower tag stays its item on every device; an
// item without a tag (made by an older build) orders last.
constexpr std::uint64_t kItemTagField = 4002;
// The field that carries an item's line: the fingerprints of the versions
// its version was edited from, one after the other back to the record's
// first, oldest first, as little-endian 64-bit words. Unlike the ancestry
// (every version the sending row held, copies it made among them), the
// line is the version's own and the same whichever device sends it.
constexpr std::uint64_t kLineField = 4003;
using messagefields::appendVarint;
using messagefields::appendWord;
using messagefields::appendWords;
using messagefields::kWireBytes;
using messagefields::kWireFixed64;
using messagefields::walkFields;
using messagefields::wordAt;
using messagefields::wordsOf;

// The versions the ancestry field of a message names; none when the
// message has no such field (or its fields cannot be walked).
std::vector<std::uint64_t> ancestryOf(std::string_view bytes)
{
    return wordsOf(bytes, kAncestryField);
}

// Whether the first of two concurrent versions, each given by its line
// ending in the version itself, stays the record. The two parted where
// their lines last share a version, and the first versions after it
// choose, the lower fingerprint first: every later edit on either side
// keeps the choice, so devices that meet the versions of two sides at
// different times, or edits of them, choose alike. Lines that share none
// (items of an older build, or a line longer than is kept) fall back to
// the versions themselves.
bool lineRanksFirst(const std::vector<std::uint64_t>& first, const std::vector<std::uint64_t>& second)
{
    for (std::size_t i = first.size(); i-- > 0;) {
        auto shared = std::find(second.begin(), second.end(), first[i]);
        if (shared == second.end())
            continue;
        const std::size_t j = static_cast<std::size_t>(shared - second.begin());
        if (i + 1 < first.size() && j + 1 < second.size())
            return first[i + 1] < second[j + 1];
        break;
    }
    return first.back() < second.back();
}

// The item tag a message carries; none when it has none.
std::optional<std::uint64_t> itemTagOf(std::string_view bytes)
{
    std::optional<std::uint64_t> itemTag;
    const bool walked = walkFields(bytes, [&](std::uint64_t field, std::uint64_t wire, std::string_view payload) {
        if (field == kItemTagField && wire == kWireFixed64)
            itemTag = wordAt(payload, 0);
    });
    return walked ? itemTag : std::nullopt;
}

std::string hexOf(std::uint64_t value)
{
    char hex[17] = {};
    std::to_chars(hex, hex + 16, value, 16);
    return hex;
}

// Fingerprints as the item cache keeps them: hexadecimal, one space apart.
std::string versionsText(const std::vector<std::uint64_t>& versions)
{
    std::string text;
    for (std::uint64_t version : versions) {
        if (!text.empty())
            text += ' ';
        text += hexOf(version);
    }
    return text;
}

std::vector<std::uint64_t> versionsOfText(std::string_view text)
{
    std::vector<std::uint64_t> versions;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        std::uint64_t version = 0;
        auto [last, error] = std::from_chars(text.data() + at, text.data() + end, version, 16);
        if (error == std::errc() && last == text.data() + end)
            versions.push_back(version);
        at = end + 1;
    }
    return versions;
}

KeyValueStore* makeCache(const std::string& className, const char* table)
{
    std::string path = cachesDirectoryCString() + "/signatures.sql";
    SyncMLLog::instance().debug("%s database setted in: %s", className.c_str(), path.c_str());
    return new SQLiteKeyValueStore(table, "id", "modified", path, SQLiteKeyValueStore::Holds::Cache);
}

}

StoreSyncSource::StoreSyncSource(
    std::string name, SyncSourceConfig* config, const char* cacheTable, std::unique_ptr<SyncStorePolicy> policy)
    : CacheSyncSource(std::move(name), config, makeCache(policy->className(), cacheTable))
    , m_policy(std::move(policy))
{
    auto engine = std::make_shared<std::mt19937_64>(std::random_device {}());
    m_tagSource = [engine] { return (*engine)(); };
}

void StoreSyncSource::setItemTagSource(std::function<std::uint64_t()> source)
{
    m_tagSource = std::move(source);
}

StoreSyncSource::~StoreSyncSource()
{
    takeListedAhead();
    dropPending();
}

std::int64_t StoreSyncSource::idOfKey(const std::string& key)
{
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error != std::errc() || end != key.data() + key.size())
        return 0;
    return id;
}

std::optional<std::int64_t> StoreSyncSource::rowOfExtraKey(const std::string& key)
{
    const std::size_t dot = key.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == key.size()
        || !std::all_of(
            key.begin() + static_cast<std::ptrdiff_t>(dot) + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::int64_t id = idOfKey(key.substr(0, dot));
    if (id == 0)
        return std::nullopt;
    return id;
}

std::uint64_t StoreSyncSource::versionFingerprint(const std::string& bytes)
{
    // The version's id and history are the item's, never its content.
    return fingerprintOf(m_policy->versionBytes(withoutVersion(bytes)));
}

namespace {

// The uuid an earlier build gave the conflict copy of a version, by the
// version's fingerprint.
std::string fingerprintCopyUuidOf(const std::string& uuid, std::uint64_t fingerprint)
{
    return nameBasedUuid(uuid + "|" + hexOf(fingerprint));
}

}

std::string StoreSyncSource::recordOfUuid(const std::string& uuid) const
{
    auto record = m_copyRecords.find(uuid);
    return record == m_copyRecords.end() ? uuid : record->second;
}

std::string StoreSyncSource::copyUuidFor(const std::string& uuid, const VersionId& version) const
{
    return copyUuidOf(recordOfUuid(uuid), version);
}

bool StoreSyncSource::isCopyOf(
    const std::string& copyUuid, const std::string& uuid, const VersionId& version, std::uint64_t fingerprint) const
{
    return copyUuid == copyUuidFor(uuid, version) || copyUuid == fingerprintCopyUuidOf(uuid, fingerprint);
}

std::optional<SyncStorePolicy::Row> StoreSyncSource::findCopy(
    const std::string& uuid, const VersionId& version, std::uint64_t fingerprint)
{
    if (std::optional<SyncStorePolicy::Row> copy = m_policy->findByUuid(copyUuidFor(uuid, version)))
        return copy;
    return m_policy->findByUuid(fingerprintCopyUuidOf(uuid, fingerprint));
}

void StoreSyncSource::learnCopyRecord(const std::string& uuid, const Version& version)
{
    // A first version was made from nothing: no copy holds it.
    if (uuid.empty() || version.history.empty() || m_copyRecords.count(uuid))
        return;
    // A copy's version, or one it was edited from since, is a version of
    // its record, which this device knows when it held the record.
    std::vector<VersionId> candidates(version.history.begin(), version.history.end());
    candidates.push_back(version.id);
    for (const auto& [rowKey, versions] : m_rowVersions) {
        if (versions.uuid.empty() || versions.uuid == uuid)
            continue;
        for (const VersionId& id : candidates) {
            if (!versions.known.knows(id))
                continue;
            const std::string record = recordOfUuid(versions.uuid);
            if (copyUuidOf(record, id) != uuid)
                continue;
            m_copyRecords[uuid] = record;
            if (cache)
                cache->setPropertyValue(std::string(kCopyRecordPrefix) + uuid, record);
            return;
        }
    }
}

Version StoreSyncSource::copiedVersionOfItem(const SyncItem& item, const std::string& uuid, std::uint64_t fingerprint)
{
    if (std::optional<Version> carried = versionOfMessage(item.getData()))
        return *carried;
    return RowVersions().versionOfContent(uuid, fingerprint);
}

std::optional<Version> StoreSyncSource::versionOfRowNow(std::int64_t id)
{
    std::string problem;
    std::optional<SyncStorePolicy::Content> content = m_policy->content(id, problem);
    if (!content)
        return std::nullopt;
    return versionGoingOut(id, m_policy->keyOf(id), *content, versionFingerprint(content->data));
}

void StoreSyncSource::loadHeld()
{
    m_held.clear();
    m_lines.clear();
    m_rowVersions.clear();
    m_copyRecords.clear();
    m_gone.clear();
    m_retiredRecords.clear();
    if (!cache)
        return;
    std::vector<std::pair<std::string, std::string>> retired;
    std::set<std::int64_t> owed;
    std::map<std::int64_t, std::int64_t> taken;
    for (const auto& [key, value] : cache->getProperties()) {
        if (key.starts_with(kSendAgainPrefix)) {
            if (const std::int64_t id = idOfKey(key.substr(kSendAgainPrefix.size())))
                owed.insert(id);
            cache->removeProperty(key);
        }
        if (key.starts_with(kSentTakenPrefix)) {
            std::int64_t modified = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), modified);
            const std::int64_t id = idOfKey(key.substr(kSentTakenPrefix.size()));
            if (id != 0 && error == std::errc() && end == value.data() + value.size())
                taken[id] = modified;
            cache->removeProperty(key);
        }
        if (key.starts_with(kRetiredPrefix))
            retired.emplace_back(key.substr(kRetiredPrefix.size()), value);
        if (key.starts_with(kGonePrefix))
            m_gone[key.substr(kGonePrefix.size())] = value;
        if (key.starts_with(kRetiredRecordPrefix))
            m_retiredRecords[key.substr(kRetiredRecordPrefix.size())] = value;
        if (key.starts_with(kHeldPrefix))
            m_held[key.substr(kHeldPrefix.size())] = versionsOfText(value);
        if (key.starts_with(kLinePrefix))
            m_lines[key.substr(kLinePrefix.size())] = versionsOfText(value);
        if (key.starts_with(kCopyRecordPrefix))
            m_copyRecords[key.substr(kCopyRecordPrefix.size())] = value;
        if (key.starts_with(kVersionsPrefix)) {
            // A corrupt entry is dropped: the row's versions start over from
            // its content, which every device names alike.
            if (std::optional<RowVersions> versions = rowVersionsOfText(value))
                m_rowVersions[key.substr(kVersionsPrefix.size())] = std::move(*versions);
        }
    }
    finishGivingWay(retired);
    finishAnswered(taken);
    if (!owed.empty()) {
        // A session that died owed these rows' contents to the server.
        SyncMLLog::instance().info("[%s] %zu rows a session cut short owed the server go out with this one",
            getName().c_str(), owed.size());
        m_policy->sendAgain(owed);
    }
}

void StoreSyncSource::oweSending(std::int64_t id)
{
    if (m_sendAgain.insert(id).second && cache)
        cache->setPropertyValue(std::string(kSendAgainPrefix) + m_policy->keyOf(id), "1");
}

void StoreSyncSource::noteSentTaken(const std::string& key)
{
    const std::int64_t id = idOfKey(key);
    auto sent = m_sentModified.find(id);
    if (sent == m_sentModified.end() || !cache)
        return;
    std::string mark = std::string(kSentTakenPrefix) + key;
    cache->setPropertyValue(mark, std::to_string(sent->second));
    m_answeredMarks.insert(std::move(mark));
}

void StoreSyncSource::dropAnswered()
{
    if (cache) {
        for (const std::string& mark : m_answeredMarks)
            cache->removeProperty(mark);
    }
    m_answeredMarks.clear();
}

void StoreSyncSource::finishAnswered(const std::map<std::int64_t, std::int64_t>& taken)
{
    // The rows the server took, unless edited since they went out, are in
    // step, as the session's end would have marked them.
    if (taken.empty())
        return;
    SyncMLLog::instance().info("[%s] %zu rows a session cut short had sent and the server took are in step",
        getName().c_str(), taken.size());
    m_policy->acceptSent(taken);
}

void StoreSyncSource::finishGivingWay(const std::vector<std::pair<std::string, std::string>>& retired)
{
    // A row named by its mark only while it still holds the uuid the mark
    // records: an id taken since by another row is that row's.
    for (const auto& [key, uuid] : retired) {
        const std::int64_t id = idOfKey(key);
        std::optional<SyncStorePolicy::Row> row = id != 0 && !uuid.empty() ? m_policy->findByUuid(uuid) : std::nullopt;
        if (!row || row->id != id)
            continue;
        if (m_policy->remove(id))
            SyncMLLog::instance().info(
                "[%s] row %s had given way to a newer version: removed now", getName().c_str(), key.c_str());
        else
            SyncMLLog::instance().error(
                "[%s] row %s had given way to a newer version and could not be removed", getName().c_str(), key.c_str());
    }
}

bool StoreSyncSource::held(const std::string& rowKey, std::uint64_t fingerprint) const
{
    auto versions = m_held.find(rowKey);
    return versions != m_held.end()
        && std::find(versions->second.begin(), versions->second.end(), fingerprint) != versions->second.end();
}

namespace {

// Adds a version to a row's list of those it held, the oldest dropped past
// the bound; whether the list changed.
bool addHeld(std::vector<std::uint64_t>& versions, std::uint64_t fingerprint)
{
    if (std::find(versions.begin(), versions.end(), fingerprint) != versions.end())
        return false;
    versions.push_back(fingerprint);
    if (versions.size() > kHeldPerRow)
        versions.erase(versions.begin());
    return true;
}

}

void StoreSyncSource::noteHeld(const std::string& rowKey, std::uint64_t fingerprint)
{
    if (addHeld(m_held[rowKey], fingerprint))
        writeHeld(rowKey);
}

void StoreSyncSource::noteTaken(const std::string& rowKey, const SyncItem& item, std::uint64_t fingerprint)
{
    // The row holds the item's version from now on.
    if (std::unique_ptr<SyncStorePolicy::Incoming> record = m_policy->decode(item.getData())) {
        RowVersions& versions = m_rowVersions[rowKey];
        const std::string before = textOfRowVersions(versions);
        const Version version = versionOfItem(item, rowKey, record->uuid, fingerprint);
        // The row's content as stored, which the store may have written
        // otherwise than the item's bytes (fields of its own filled in).
        const std::int64_t id = idOfKey(rowKey);
        versions.take(record->uuid, version, rowVersion(id).value_or(fingerprint),
            m_policy->modifiedTime(id).value_or(0));
        writeRowVersions(rowKey, before);
    }
    // The row's version is the item's from now on, and so is its line.
    if (m_policy->carriesAncestry())
        setLine(rowKey, itemLine(item, fingerprint));
    // The versions the item was edited from are ones the row's version
    // supersedes too: an item met later that holds one of them is an old
    // item of the record, never a version to land over the row.
    std::vector<std::uint64_t>& versions = m_held[rowKey];
    bool changed = false;
    if (m_policy->carriesAncestry()) {
        for (std::uint64_t before : ancestryOf(item.getData()))
            changed = addHeld(versions, before) || changed;
    }
    changed = addHeld(versions, fingerprint) || changed;
    if (changed)
        writeHeld(rowKey);
}

void StoreSyncSource::noteCopyHeld(
    std::int64_t id, const std::string& copyUuid, const std::string& uuid, const Version& version)
{
    // A conflict copy made here holds a version that no item brought: it is
    // noted as held like any other, so that an edit of the copy, made before
    // the copy went out, names the version it was edited from.
    const std::string rowKey = m_policy->keyOf(id);
    const std::optional<std::uint64_t> fingerprint = rowVersion(id);
    if (fingerprint)
        noteHeld(rowKey, *fingerprint);
    // A record of its own, whose line starts with the copy.
    setLine(rowKey, {});
    // The copy holds the copied version itself, which goes out under the
    // copy's uuid: every device names it alike, and an edit of the copy is
    // made from it.
    RowVersions& versions = m_rowVersions[rowKey];
    const std::string before = textOfRowVersions(versions);
    versions.take(copyUuid, version, fingerprint.value_or(0), m_policy->modifiedTime(id).value_or(0));
    writeRowVersions(rowKey, before);
    const std::string record = recordOfUuid(uuid);
    if (m_copyRecords[copyUuid] != record) {
        m_copyRecords[copyUuid] = record;
        if (cache)
            cache->setPropertyValue(std::string(kCopyRecordPrefix) + copyUuid, record);
    }
}

std::vector<std::uint64_t> StoreSyncSource::rowLine(const std::string& rowKey, std::uint64_t version) const
{
    auto known = m_lines.find(rowKey);
    std::vector<std::uint64_t> line = known != m_lines.end() ? known->second : std::vector<std::uint64_t>();
    if (line.empty() || line.back() != version)
        line.push_back(version);
    if (line.size() > kHeldPerRow)
        line.erase(line.begin());
    return line;
}

std::vector<std::uint64_t> StoreSyncSource::itemLine(const SyncItem& item, std::uint64_t fingerprint)
{
    std::vector<std::uint64_t> line = wordsOf(item.getData(), kLineField);
    line.push_back(fingerprint);
    if (line.size() > kHeldPerRow)
        line.erase(line.begin(), line.end() - kHeldPerRow);
    return line;
}

bool StoreSyncSource::itemRanksFirst(
    const SyncItem& item, std::uint64_t fingerprint, const SyncStorePolicy::Row& row, std::uint64_t rowsVersion)
{
    if (!m_policy->carriesAncestry())
        return fingerprint < rowsVersion;
    return lineRanksFirst(itemLine(item, fingerprint), rowLine(m_policy->keyOf(row.id), rowsVersion));
}

void StoreSyncSource::setLine(const std::string& rowKey, std::vector<std::uint64_t> line)
{
    if (line.empty()) {
        if (m_lines.erase(rowKey) && cache)
            cache->removeProperty(std::string(kLinePrefix) + rowKey);
        return;
    }
    std::vector<std::uint64_t>& kept = m_lines[rowKey];
    if (kept == line)
        return;
    kept = std::move(line);
    if (cache)
        cache->setPropertyValue(std::string(kLinePrefix) + rowKey, versionsText(kept));
}

void StoreSyncSource::writeHeld(const std::string& rowKey)
{
    if (!cache)
        return;
    cache->setPropertyValue(std::string(kHeldPrefix) + rowKey, versionsText(m_held[rowKey]));
}

void StoreSyncSource::forgetHeld(const std::string& rowKey)
{
    if (m_held.erase(rowKey) && cache)
        cache->removeProperty(std::string(kHeldPrefix) + rowKey);
    setLine(rowKey, {});
}

std::optional<std::string> StoreSyncSource::dropRetiredMark(const std::string& key)
{
    if (cache) {
        cache->removeProperty(std::string(kRetiredPrefix) + key);
        cache->removeProperty(std::string(kRetiredRecordPrefix) + key);
    }
    auto retired = m_retiredRecords.find(key);
    if (retired == m_retiredRecords.end())
        return std::nullopt;
    std::string uuid = std::move(retired->second);
    m_retiredRecords.erase(retired);
    return uuid;
}

void StoreSyncSource::rememberGone(std::int64_t id, const std::string& rowKey)
{
    // Only items that carry their ancestry tell, when the record comes
    // back, that its version is one this row held before its last.
    if (!cache || !m_policy->carriesAncestry())
        return;
    auto versions = m_held.find(rowKey);
    if (versions == m_held.end() || versions->second.empty())
        return;
    std::string problem;
    std::optional<SyncStorePolicy::Content> content = m_policy->content(id, problem);
    std::unique_ptr<SyncStorePolicy::Incoming> record = content ? m_policy->decode(content->data) : nullptr;
    if (!record || record->uuid.empty())
        return;
    std::uint64_t order = 0;
    for (const auto& [uuid, value] : m_gone)
        order = std::max<std::uint64_t>(order, std::strtoull(value.c_str(), nullptr, 10) + 1);
    const std::string value
        = std::to_string(order) + '\n' + versionsText(versions->second) + '\n' + base64Encode(content->data);
    m_gone[record->uuid] = value;
    cache->setPropertyValue(std::string(kGonePrefix) + record->uuid, value);
    if (m_gone.size() <= kGoneKept)
        return;
    auto oldest = std::min_element(m_gone.begin(), m_gone.end(), [](const auto& a, const auto& b) {
        return std::strtoull(a.second.c_str(), nullptr, 10) < std::strtoull(b.second.c_str(), nullptr, 10);
    });
    cache->removeProperty(std::string(kGonePrefix) + oldest->first);
    m_gone.erase(oldest);
}

bool StoreSyncSource::takeBackGone(SyncItem& item, const std::string& uuid, std::uint64_t fingerprint)
{
    auto gone = m_gone.find(uuid);
    if (gone == m_gone.end())
        return false;
    const std::string value = gone->second;
    m_gone.erase(gone);
    if (cache)
        cache->removeProperty(std::string(kGonePrefix) + uuid);
    // The versions the row held, and its last message.
    const std::size_t versionsAt = value.find('\n') + 1;
    const std::size_t messageAt = versionsAt == 0 ? std::string::npos : value.find('\n', versionsAt);
    if (messageAt == std::string::npos)
        return false;
    const std::vector<std::uint64_t> versions
        = versionsOfText(std::string_view(value).substr(versionsAt, messageAt - versionsAt));
    const std::optional<std::string> last = base64Decode(std::string_view(value).substr(messageAt + 1));
    std::unique_ptr<SyncStorePolicy::Incoming> record = last ? m_policy->decode(*last) : nullptr;
    if (!record || record->uuid != uuid)
        return false;
    const std::uint64_t lastVersion = versionFingerprint(*last);
    // The item brings the last version itself, or one this row never held
    // (edited since elsewhere, or beside it): it lands as any new record.
    if (fingerprint == lastVersion || std::find(versions.begin(), versions.end(), fingerprint) == versions.end())
        return false;
    // Another device deleted the item that held the last version without
    // having met it (it took that item for a second one of its own row,
    // while this device deleted the other as the second), and sends its
    // row anew with an older version: the record comes back with the last.
    std::optional<std::int64_t> id = m_policy->write(*record, std::nullopt, true);
    if (!id)
        return false;
    const std::string rowKey = m_policy->keyOf(*id);
    for (std::uint64_t version : versions)
        noteHeld(rowKey, version);
    noteHeld(rowKey, fingerprint);
    m_mapped.insert(*id);
    oweSending(*id);
    item.setKey(rowKey);
    noteServerItem(rowKey, fingerprint, itemTagOf(item.getData()));
    // The kept version leaves the disk with the row back, so that no kill
    // leaves it there to bring the record back after a later deletion.
    commitLearned();
    SyncMLLog::instance().info("[%s] item %s brings back record %s, deleted here, with a version its row held "
                               "before: the row comes back with its last version",
        getName().c_str(), rowKey.c_str(), uuid.c_str());
    return true;
}

std::uint64_t StoreSyncSource::versionSalt()
{
    if (m_salt)
        return *m_salt;
    if (cache) {
        if (std::optional<std::string> kept = cache->readPropertyValue(std::string(kVersionSalt))) {
            std::uint64_t value = 0;
            auto [end, error] = std::from_chars(kept->data(), kept->data() + kept->size(), value, 16);
            if (error == std::errc() && end == kept->data() + kept->size())
                return *(m_salt = value);
        }
    }
    if (m_tagSource)
        m_salt = m_tagSource();
    else {
        std::random_device device;
        m_salt = (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    if (cache)
        cache->setPropertyValue(std::string(kVersionSalt), hexOf(*m_salt));
    return *m_salt;
}

void StoreSyncSource::writeRowVersions(const std::string& rowKey, const std::string& before)
{
    auto versions = m_rowVersions.find(rowKey);
    if (versions == m_rowVersions.end() || !cache)
        return;
    std::string text = textOfRowVersions(versions->second);
    if (text != before)
        cache->setPropertyValue(std::string(kVersionsPrefix) + rowKey, text);
}

std::optional<Version> StoreSyncSource::versionGoingOut(
    std::int64_t id, const std::string& key, const SyncStorePolicy::Content& content, std::uint64_t fingerprint)
{
    std::unique_ptr<SyncStorePolicy::Incoming> record = m_policy->decode(content.data);
    if (!record)
        return std::nullopt;
    RowVersions& versions = m_rowVersions[key];
    const std::string before = textOfRowVersions(versions);
    // Only a row that is no longer as it was when it came to hold its
    // version needs its state: saved here since, or written by a sync whose
    // learning was lost.
    bool savedHere = false;
    if (versions.uuid != record->uuid || !versions.current || versions.fingerprint != fingerprint
        || versions.modified != content.modified) {
        std::optional<SyncStorePolicy::Row> row = m_policy->findById(id);
        savedHere = row && (row->syncState == "N" || row->syncState == "U");
    }
    const Version version = versions.versionOfRow(record->uuid, fingerprint, content.modified, savedHere, versionSalt());
    writeRowVersions(key, before);
    return version;
}

Version StoreSyncSource::versionOfItem(const SyncItem& item, const std::string& rowKey, const std::string& uuid,
    std::uint64_t fingerprint) const
{
    if (std::optional<Version> carried = versionOfMessage(item.getData()))
        return *carried;
    auto versions = m_rowVersions.find(rowKey);
    return versions == m_rowVersions.end() ? RowVersions().versionOfContent(uuid, fingerprint)
                                           : versions->second.versionOfContent(uuid, fingerprint);
}

void StoreSyncSource::learnItemVersion(const SyncItem& item)
{
    const std::int64_t id = rowOfExtraKey(item.getKey()).value_or(idOfKey(item.getKey()));
    if (id == 0)
        return;
    std::unique_ptr<SyncStorePolicy::Incoming> record = m_policy->decode(item.getData());
    if (!record || record->uuid.empty())
        return;
    const std::string rowKey = m_policy->keyOf(id);
    RowVersions& versions = m_rowVersions[rowKey];
    const std::string before = textOfRowVersions(versions);
    const Version version = versionOfItem(item, rowKey, record->uuid, versionFingerprint(item.getData()));
    if (versions.uuid.empty() || versions.uuid == record->uuid)
        versions.learnBeside(record->uuid, version);
    writeRowVersions(rowKey, before);
}

void StoreSyncSource::checkpoint()
{
    commitLearned();
    m_policy->writesStored();
}

int StoreSyncSource::commitLearned()
{
    rewriteLearned();
    return commitCache();
}

void StoreSyncSource::rewriteLearned()
{
    if (!std::exchange(m_rewriteHeld, false))
        return;
    for (const auto& [rowKey, versions] : m_held)
        writeHeld(rowKey);
    if (cache) {
        for (const auto& [rowKey, line] : m_lines)
            cache->setPropertyValue(std::string(kLinePrefix) + rowKey, versionsText(line));
        for (const auto& [uuid, value] : m_gone)
            cache->setPropertyValue(std::string(kGonePrefix) + uuid, value);
        for (const auto& [rowKey, versions] : m_rowVersions)
            cache->setPropertyValue(std::string(kVersionsPrefix) + rowKey, textOfRowVersions(versions));
        if (m_salt)
            cache->setPropertyValue(std::string(kVersionSalt), hexOf(*m_salt));
    }
}

std::set<std::string>& StoreSyncSource::extraKeys()
{
    if (!m_extraKeys) {
        m_extraKeys.emplace();
        if (cache) {
            for (auto& [key, signature] : cache->getProperties()) {
                if (rowOfExtraKey(key))
                    m_extraKeys->insert(std::move(key));
            }
        }
    }
    return *m_extraKeys;
}

std::string StoreSyncSource::newExtraKey(std::int64_t id)
{
    std::set<std::string>& known = extraKeys();
    const std::string row = m_policy->keyOf(id) + ".";
    for (int n = 1;; ++n) {
        std::string key = row + std::to_string(n);
        if (known.insert(key).second)
            return key;
    }
}

int StoreSyncSource::readyToSync()
{
    // Nothing of a store that cannot be read whole is sent, nor written
    // into it: the rows it could not read would go as deletions, or a
    // refresh would be built on them.
    std::string problem;
    if (m_policy->readable(problem))
        return 0;
    SyncMLLog::instance().error("[%s] %s: nothing of it is synced", getName().c_str(), problem.c_str());
    return ERR_STORE_UNREADABLE;
}

int StoreSyncSource::beginSync()
{
    // The server agreed to a mode that does not send every item: what was
    // listed ahead for one goes, before anything of the sync writes.
    if (getSyncMode() != SYNC_SLOW && getSyncMode() != SYNC_REFRESH_FROM_CLIENT)
        takeListedAhead();
    m_listedInStep.clear();
    m_listedMark.reset();
    m_sentModified.clear();
    m_mapped.clear();
    m_taken.clear();
    m_fingerprints.clear();
    m_itemTags.clear();
    m_standingNow.clear();
    m_storedAnewNow.clear();
    m_copiedNow.clear();
    m_newHere.clear();
    m_cachedItems.clear();
    m_cacheListed = false;
    m_sendAgain.clear();
    m_answeredMarks.clear();
    m_deletedButMapped.clear();
    m_restoredNow.clear();
    m_deleteTakenNow.clear();
    m_extraAddedNow.clear();
    m_takingOver.clear();
    m_storedNow.clear();
    m_keptAfterDelete.clear();
    m_refusedNow.clear();
    m_retiredGoneNow.clear();
    m_extraKeys.reset();
    restoreSetAside();
    loadHeld();
    m_rewriteHeld = getSyncMode() == SYNC_REFRESH_FROM_SERVER;
    if (getSyncMode() == SYNC_REFRESH_FROM_SERVER) {
        // The kit empties the item cache next: what it knew of the server's
        // items is read before.
        listCachedFingerprints();
        return clearAllItems();
    }
    return 0;
}

std::unique_ptr<Enumeration> StoreSyncSource::keysOf(const std::vector<SyncStorePolicy::Row>& rows)
{
    auto keys = std::make_unique<Enumeration>();
    for (const auto& row : rows)
        keys->add(m_policy->keyOf(row.id));
    return keys;
}

std::unique_ptr<Enumeration> StoreSyncSource::allItemKeys()
{
    auto keys = keysOf(m_policy->listRows());
    reportClientItemCount(static_cast<int>(keys->size()));
    return keys;
}

int StoreSyncSource::fillItemModification()
{
    // One query gives every row with its state, rather than one look-up
    // per key; the total of all rows still goes out first.
    std::vector<SyncStorePolicy::Row> rows = m_policy->listRows();
    reportClientItemCount(static_cast<int>(rows.size()));
    auto added = std::make_unique<Enumeration>();
    auto updated = std::make_unique<Enumeration>();
    auto deleted = std::make_unique<Enumeration>();
    for (const auto& row : rows) {
        if (!row.syncState)
            continue;
        const std::string& state = *row.syncState;
        if (state == "N") {
            m_newHere.insert(row.id);
            added->add(m_policy->keyOf(row.id));
        }
        else if (state == "U")
            updated->add(m_policy->keyOf(row.id));
        else if (state == "D")
            deleted->add(m_policy->keyOf(row.id));
    }
    // Other server items of rows go, whatever became of their rows, and so
    // do the items of rows that gave way to a newer version.
    for (const std::string& key : extraKeys())
        deleted->add(key);
    if (cache) {
        for (const auto& [key, value] : cache->getProperties()) {
            if (key.starts_with(kRetiredPrefix))
                deleted->add(key.substr(kRetiredPrefix.size()));
        }
    }
    reportClientItemCount(static_cast<int>(added->size() + updated->size() + deleted->size()));
    newKeys = std::move(added);
    updatedKeys = std::move(updated);
    deletedKeys = std::move(deleted);
    return 1;
}

std::map<std::int64_t, SyncStorePolicy::Content> SyncStorePolicy::contents(
    const std::vector<std::int64_t>& ids, std::map<std::int64_t, std::string>& problems)
{
    std::map<std::int64_t, Content> found;
    for (std::int64_t id : ids) {
        std::string problem;
        if (auto one = content(id, problem))
            found.emplace(id, std::move(*one));
        else
            problems[id] = problem;
    }
    return found;
}

namespace {

// How many rows a walk reads at once.
constexpr std::size_t kReadAhead = 100;
// How many batches are read in the background ahead of the walk: about a
// message's worth, so that a message's items are read while the one before
// is with the server.
constexpr std::size_t kBatchesAhead = 10;
// The threads that read ahead, a batch each in turn: the store gives the
// rows of one batch at a time, but their messages are made side by side,
// which keeps the reading up with the writing of the messages.
constexpr std::size_t kReadersAhead = 2;

std::vector<std::int64_t> batchIds(const ArrayList& keys, std::size_t first)
{
    std::vector<std::int64_t> ids;
    for (std::size_t i = first; i < keys.size() && ids.size() < kReadAhead; ++i)
        ids.push_back(StoreSyncSource::idOfKey(keys[i]));
    return ids;
}

}

StoreSyncSource::Batch StoreSyncSource::readBatch(const std::vector<std::int64_t>& ids)
{
    Batch batch;
    batch.mark = m_policy->changeMark();
    batch.contents = m_policy->contents(ids, batch.problems);
    return batch;
}

void StoreSyncSource::dropPending()
{
    for (auto& [first, batch] : m_pending)
        batch.wait();
    m_pending.clear();
    m_pendingKeys = nullptr;
}

void StoreSyncSource::retireAhead()
{
    // The rows read ahead were made on the read-ahead thread, in its own
    // part of the heap: freed here, one by one, each free would wait for
    // that thread's lock while it allocates the next batches. They go back
    // to it whole instead, and items take copies made here.
    if (m_aheadReader && !m_ahead.empty())
        m_readQueues[*m_aheadReader]->async([retired = std::move(m_ahead)]() mutable { retired.clear(); });
    m_ahead.clear();
}

void StoreSyncSource::readAhead(const Enumeration& keys)
{
    const ArrayList& all = keys.elements();
    std::size_t next = keys.position();
    if (next >= all.size())
        return;
    std::int64_t id = idOfKey(all[next]);
    if (m_ahead.count(id) || m_aheadProblems.count(id))
        return;
    Batch batch;
    std::size_t count = 0;
    if (m_pendingKeys == &keys && !m_pending.empty() && m_pending.front().first == next) {
        batch = m_pending.front().second.get();
        m_pending.pop_front();
        count = std::min(kReadAhead, all.size() - next);
        readFollowing(keys, next + count);
    } else {
        dropPending();
        std::vector<std::int64_t> ids = batchIds(all, next);
        count = ids.size();
        // The batches after it are on their way before it is read here: the
        // walk's start waits for one batch, not for the read-ahead to begin.
        readFollowing(keys, next + count);
        batch = readBatch(ids);
    }
    retireAhead();
    m_aheadReader = batch.reader;
    m_ahead = std::move(batch.contents);
    m_aheadProblems = std::move(batch.problems);
    m_aheadMark = batch.mark;
}

void StoreSyncSource::startReaders()
{
    if (m_readQueues.empty()) {
        for (std::size_t i = 0; i < kReadersAhead; ++i)
            m_readQueues.push_back(SerialQueue::process("sync read-ahead " + std::to_string(i + 1)));
    }
}

void StoreSyncSource::readFollowing(const Enumeration& keys, std::size_t end)
{
    if (!m_policy->readsFromAnyThread())
        return;
    const ArrayList& all = keys.elements();
    // Every batch carries the mark taken before its read, so one read early
    // is checked against later changes just like one read now.
    startReaders();
    m_pendingKeys = &keys;
    std::size_t first = m_pending.empty() ? end : m_pending.back().first + kReadAhead;
    while (m_pending.size() < kBatchesAhead && first < all.size()) {
        const std::size_t reader = (first / kReadAhead) % kReadersAhead;
        auto read = std::make_shared<std::packaged_task<Batch()>>([this, reader, ids = batchIds(all, first)] {
            Batch batch = readBatch(ids);
            batch.reader = reader;
            return batch;
        });
        m_pending.emplace_back(first, read->get_future());
        m_readQueues[reader]->async([read] { (*read)(); });
        first += kReadAhead;
    }
}

std::unique_ptr<SyncItem> StoreSyncSource::nextOf(Enumeration* keys, bool fillData, const Walk& walk)
{
    while (keys && keys->hasMoreElement()) {
        if (fillData)
            readAhead(*keys);
        std::string key = keys->getNextElement();
        if (auto item = buildSyncItem(key, fillData)) {
            SyncMLLog::instance().debug(walk.sending, getName().c_str(), key.c_str());
            return item;
        }
    }
    SyncMLLog::instance().debug("%s", walk.end);
    return nullptr;
}

StoreSyncSource::Listing StoreSyncSource::listAll()
{
    // A slow sync sends every row but the deleted ones: sending a "D" row's
    // data would bring the deletion back on the server.
    Listing listing;
    listing.mark = m_policy->changeMark();
    listing.rows = m_policy->listRows();
    std::erase_if(listing.rows, [](const SyncStorePolicy::Row& row) { return row.syncState == "D"; });
    return listing;
}

void StoreSyncSource::mayWalkAllItems()
{
    // Only a store that marks its changes can tell, when the walk begins,
    // whether what was read ahead is still what it holds.
    if (!m_policy->readsFromAnyThread() || !m_policy->changeMark() || m_listedAhead.valid())
        return;
    startReaders();
    auto list = std::make_shared<std::packaged_task<Listing()>>([this] {
        Listing listing = listAll();
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < listing.rows.size() && ids.size() < kReadAhead; ++i)
            ids.push_back(idOfKey(m_policy->keyOf(listing.rows[i].id)));
        listing.first = readBatch(ids);
        listing.first.reader = 0;
        return listing;
    });
    m_listedAhead = list->get_future();
    m_readQueues[0]->async([list] { (*list)(); });
}

std::optional<StoreSyncSource::Listing> StoreSyncSource::takeListedAhead()
{
    if (!m_listedAhead.valid())
        return std::nullopt;
    return m_listedAhead.get();
}

std::unique_ptr<SyncItem> StoreSyncSource::firstItem()
{
    dropPending();
    std::optional<Listing> ahead = takeListedAhead();
    // Listed ahead and nothing written to the store since: the listing is
    // the one made now would be.
    const bool listedAhead = ahead && ahead->mark && ahead->mark == m_policy->changeMark();
    Listing listing = listedAhead ? std::move(*ahead) : listAll();
    m_listedMark = listing.mark;
    // Every row goes out, and the server's answers rewrite the item cache.
    listCachedFingerprints();
    std::vector<SyncStorePolicy::Row>& rows = listing.rows;
    m_listedInStep.clear();
    for (const auto& row : rows) {
        if (row.syncState == "O")
            m_listedInStep.push_back(row.id);
        if (row.syncState == "N")
            m_newHere.insert(row.id);
    }
    if (!std::is_sorted(m_listedInStep.begin(), m_listedInStep.end()))
        std::sort(m_listedInStep.begin(), m_listedInStep.end());
    allKeys = keysOf(rows);
    reportClientItemCount(static_cast<int>(allKeys->size()));
    if (listedAhead && !allKeys->elements().empty()) {
        // The first batch, read with the listing, is the walk's first.
        std::promise<Batch> first;
        first.set_value(std::move(listing.first));
        m_pendingKeys = allKeys.get();
        m_pending.emplace_back(0, first.get_future());
    }
    return nextItem();
}

std::unique_ptr<SyncItem> StoreSyncSource::nextItem()
{
    return nextOf(
        allKeys.get(), true, { "[%s] Sending item: key = %s", "There are no more items to be exchanged. Return NULL" });
}

std::unique_ptr<SyncItem> StoreSyncSource::firstNewItem()
{
    takeListedAhead();
    dropPending();
    fillItemModification();
    // Many rows to send: the item cache is read once rather than key by key
    // as the server's answers come.
    constexpr std::size_t kReadCacheAtOnce = 200;
    if (newKeys->size() + updatedKeys->size() + deletedKeys->size() > kReadCacheAtOnce)
        listCachedFingerprints();
    return nextNewItem();
}

std::unique_ptr<SyncItem> StoreSyncSource::nextNewItem()
{
    return nextOf(newKeys.get(), true,
        { "[%s] Sending new item: key = %s", "There are no more new items to be exchanged. Return NULL" });
}

std::unique_ptr<SyncItem> StoreSyncSource::firstUpdatedItem()
{
    return nextUpdatedItem();
}

std::unique_ptr<SyncItem> StoreSyncSource::nextUpdatedItem()
{
    return nextOf(updatedKeys.get(), true,
        { "[%s] Sending updated item: key = %s", "There are no more updated items to be exchanged. Return NULL" });
}

std::unique_ptr<SyncItem> StoreSyncSource::firstDeletedItem()
{
    return nextDeletedItem();
}

std::unique_ptr<SyncItem> StoreSyncSource::nextDeletedItem()
{
    std::unique_ptr<SyncItem> item = nextOf(deletedKeys.get(), false,
        { "[%s] Sending deleted item: key = %s", "There are no more deleted items to be exchanged. Return NULL" });
    // A row deleted here: its deletion is a version of the record, made from
    // the version the row held.
    if (item && idOfKey(item->getKey()) != 0) {
        std::optional<SyncStorePolicy::Row> row = m_policy->findById(idOfKey(item->getKey()));
        auto versions = m_rowVersions.find(item->getKey());
        if (row && row->syncState == "D" && versions != m_rowVersions.end()) {
            const std::string before = textOfRowVersions(versions->second);
            if (versions->second.deletedHere(versionSalt()))
                writeRowVersions(item->getKey(), before);
        }
    }
    return item;
}

std::unique_ptr<SyncItem> StoreSyncSource::buildSyncItem(const std::string& key, bool fillData)
{
    if (key.empty())
        return nullptr;
    auto item = std::make_unique<BoundarySyncItem>(key);
    if (!fillData)
        return item;
    std::int64_t id = idOfKey(key);
    std::string problem;
    std::optional<SyncStorePolicy::Content> content;
    if (auto ahead = m_ahead.find(id); ahead != m_ahead.end()) {
        // A row read ahead goes out as read only if it is still there
        // unchanged: one deleted meanwhile is left out, one edited is read
        // again. While the store's change mark stands where it stood before
        // the read, nothing can have changed and the row is not looked up.
        std::optional<std::int64_t> modified;
        if (m_aheadMark && m_policy->changeMark() == m_aheadMark)
            modified = ahead->second.modified;
        else
            modified = m_policy->modifiedTime(id);
        if (!modified)
            problem = "the row is gone";
        else if (*modified == ahead->second.modified)
            content = ahead->second; // a copy: see retireAhead()
        else
            content = m_policy->content(id, problem);
    } else if (auto missing = m_aheadProblems.find(id); missing != m_aheadProblems.end()) {
        problem = std::move(missing->second);
        m_aheadProblems.erase(missing);
    } else {
        content = m_policy->content(id, problem);
    }
    if (!content) {
        // A row deleted since the keys were listed, or one that cannot form
        // a valid message, is left out; the rest of the sync goes on.
        SyncMLLog::instance().error("[%s] item %s skipped: %s", getName().c_str(), key.c_str(), problem.c_str());
        return nullptr;
    }
    m_sentModified[id] = content->modified;
    m_fingerprints[key] = versionFingerprint(content->data);
    withAncestry(content->data, key, m_fingerprints[key]);
    withLine(content->data, key, m_fingerprints[key]);
    if (std::optional<Version> version = versionGoingOut(id, key, *content, m_fingerprints[key]))
        appendVersion(content->data, *version);
    withItemTag(content->data, key, m_newHere.count(id) > 0);
    // Sent, the version may be on the server from now on, even if this
    // session is cut short before the server's answer.
    noteHeld(key, m_fingerprints[key]);
    item->setData(std::move(content->data));
    return item;
}

KeyValueStore::KeyValuePair StoreSyncSource::keyAndSignature(const std::string& key)
{
    std::string signature = itemSignature(key);
    if (auto known = m_fingerprints.find(key); known != m_fingerprints.end()) {
        signature += ' ';
        signature += hexOf(known->second);
        if (auto tagged = m_itemTags.find(key); tagged != m_itemTags.end() && tagged->second) {
            signature += ' ';
            signature += hexOf(*tagged->second);
        }
    }
    return { key, signature };
}

std::string StoreSyncSource::itemSignature(const std::string& key)
{
    // An item sent in this sync is signed with the time its message was
    // made from, which is what the server has now.
    std::int64_t id = idOfKey(key);
    if (auto sent = m_sentModified.find(id); sent != m_sentModified.end())
        return std::to_string(sent->second);
    std::optional<std::int64_t> modified = m_policy->modifiedTime(id);
    return modified ? std::to_string(*modified) : "-1";
}

std::string StoreSyncSource::itemContent(const std::string& key)
{
    std::string problem;
    std::optional<SyncStorePolicy::Content> content = m_policy->content(idOfKey(key), problem);
    return content ? std::move(content->data) : std::string();
}

bool StoreSyncSource::serverHoldsItemOf(const SyncStorePolicy::Row& row) const
{
    if (m_sentModified.count(row.id) || m_mapped.count(row.id))
        return true;
    // A slow sync matches the items afresh and a refresh from the server
    // starts over: only what this session sent or mapped counts there.
    if (matchedAfresh())
        return false;
    // Elsewhere the server keeps what it took in the syncs before, which the
    // item cache records.
    return cache && cache->readPropertyValue(m_policy->keyOf(row.id)).has_value();
}

bool StoreSyncSource::resolvesSentChange(const SyncStorePolicy::Row& row)
{
    // A two-way server has this session's change of the row and its own:
    // what it sends for the row is the version it settled on. A slow sync's
    // server cannot tell a stale copy from a change, unless it refused the
    // row's change for its own (419); a deletion is never undone.
    if (row.syncState == "D")
        return false;
    if (getSyncMode() == SYNC_SLOW && !m_refusedNow.count(m_policy->keyOf(row.id)))
        return false;
    auto sent = m_sentModified.find(row.id);
    if (sent == m_sentModified.end())
        return false;
    // Edited again since it went out: the server has not seen that change.
    return m_policy->modifiedTime(row.id) == sent->second;
}

void StoreSyncSource::withAncestry(std::string& data, const std::string& rowKey, std::uint64_t version)
{
    if (!m_policy->carriesAncestry())
        return;
    auto versions = m_held.find(rowKey);
    if (versions == m_held.end())
        return;
    std::vector<std::uint64_t> before;
    std::copy_if(versions->second.begin(), versions->second.end(), std::back_inserter(before),
        [&](std::uint64_t held) { return held != version; });
    appendWords(data, kAncestryField, before);
}

void StoreSyncSource::withLine(std::string& data, const std::string& rowKey, std::uint64_t version)
{
    if (!m_policy->carriesAncestry())
        return;
    // The version goes out at the end of the row's line: an edit made here
    // after the version the row last sent or took, or that version again.
    std::vector<std::uint64_t> line = rowLine(rowKey, version);
    appendWords(data, kLineField, std::vector<std::uint64_t>(line.begin(), line.end() - 1));
    setLine(rowKey, std::move(line));
}

bool StoreSyncSource::supersedes(
    const SyncItem& item, const SyncStorePolicy::Row& row, std::optional<std::uint64_t> rowsVersion)
{
    if (!m_policy->carriesAncestry())
        return false;
    const std::vector<std::uint64_t> ancestry = ancestryOf(item.getData());
    if (ancestry.empty())
        return false;
    const std::optional<std::uint64_t> ours = rowsVersion ? rowsVersion : rowVersion(row.id);
    return ours && std::find(ancestry.begin(), ancestry.end(), *ours) != ancestry.end();
}

std::optional<std::uint64_t> StoreSyncSource::rowVersion(std::int64_t id)
{
    std::string problem;
    std::optional<SyncStorePolicy::Content> content = m_policy->content(id, problem);
    return content ? std::optional<std::uint64_t>(versionFingerprint(content->data)) : std::nullopt;
}

bool StoreSyncSource::heldEachOther(const SyncItem& item, const SyncStorePolicy::Row& row, std::uint64_t fingerprint)
{
    // An item's ancestry never names its own version, so the row's version
    // in it is another one.
    return held(m_policy->keyOf(row.id), fingerprint) && supersedes(item, row);
}

bool StoreSyncSource::duplicatesRow(const SyncStorePolicy::Row& row, std::uint64_t fingerprint)
{
    const std::string key = m_policy->keyOf(row.id);
    if (auto known = m_fingerprints.find(key); known != m_fingerprints.end() && known->second == fingerprint)
        return true;
    if (rememberCached(key).fingerprint == fingerprint)
        return true;
    if (held(key, fingerprint))
        return true;
    return rowVersion(row.id) == fingerprint;
}

std::optional<std::int64_t> StoreSyncSource::keepConflictCopy(SyncStorePolicy::Incoming& record,
    const SyncStorePolicy::Row& row, const Version& version, std::uint64_t fingerprint, const std::string& itemKey)
{
    // The copy of one version is one record, here and on every device that
    // copies it: one that is here already (made by an earlier session, or
    // come from another device) is not made again.
    const std::string uuid = record.uuid;
    const std::string copyUuid = copyUuidFor(uuid, version.id);
    noteHeld(m_policy->keyOf(row.id), fingerprint);
    if (auto existing = findCopy(uuid, version.id, fingerprint)) {
        SyncMLLog::instance().info("[%s] item %s is a version kept already as record %s", getName().c_str(),
            itemKey.c_str(), m_policy->keyOf(existing->id).c_str());
        return existing->id;
    }
    m_policy->markAsConflictCopy(record, copyUuid);
    std::optional<std::int64_t> id = m_policy->write(record, std::nullopt, true);
    if (!id) {
        SyncMLLog::instance().error(
            "[%s] item %s could not be kept as a conflict copy", getName().c_str(), itemKey.c_str());
        return std::nullopt;
    }
    noteCopyHeld(*id, copyUuid, uuid, version);
    report.addConflict();
    // A row of its own, which goes to the server as a new item under its
    // own key; marked so at once, as the row is written, so that a kill
    // before the session's end leaves no copy that never goes out.
    m_policy->sendAsNew({ *id });
    SyncMLLog::instance().info("[%s] item %s is another version of a record changed here: kept as record %s",
        getName().c_str(), itemKey.c_str(), m_policy->keyOf(*id).c_str());
    return id;
}

int StoreSyncSource::tagOrder(const SyncItem& item, const SyncStorePolicy::Row& row, std::uint64_t fingerprint)
{
    if (!m_policy->carriesAncestry())
        return 0;
    const std::string rowKey = m_policy->keyOf(row.id);
    const std::optional<std::uint64_t> theirs = itemTagOf(item.getData());
    const std::optional<std::uint64_t> ours = itemTagOfKey(rowKey);
    if (theirs && theirs == ours) {
        // One tag on two items: a server that kept both sides of a conflict
        // stored a client's Replace, tag and all, as a new item. The item it
        // was copied from stands. The device whose Replace it stored gave
        // its own item the next tag when the server answered 201 (in a slow
        // sync it knows so for the session); every other device that held
        // the item before this session, or moved its record under it in
        // this session, holds the original.
        if (m_standingNow.count(rowKey))
            return 1;
        if (m_storedAnewNow.count(rowKey))
            return -1;
        // That holds in a slow sync too: the server kept the key's mapping,
        // and the item it sends as new is the copy, whatever versions the
        // two hold (choosing by version there had a device that met both
        // afresh keep the copy while the device whose Replace made it kept
        // the original, and each deleted the other's).
        const std::optional<std::uint64_t> heldBefore = rememberCached(rowKey).fingerprint;
        if (heldBefore)
            return 1;
        // Both met afresh, the key new to this device: the versions the
        // two items hold choose, the item holding the lower fingerprint
        // standing.
        auto known = m_fingerprints.find(rowKey);
        const std::optional<std::uint64_t> held = known != m_fingerprints.end() ? known->second : heldBefore;
        if (!held || *held == fingerprint)
            return 0;
        return fingerprint < *held ? -1 : 1;
    }
    // This device's Replace of the row's item was stored as a new item (the
    // row's tag went on by one), and the server sends back the item it
    // replaced, which stands. Another item of the old tag, a copy that
    // another device's Replace made of that same item earlier and that its
    // maker deletes, must not take its place: where the item the key stood
    // for is known by the server's id, only that one stands.
    if (theirs && ours && *theirs + 1 == *ours && m_copiedNow.count(rowKey) && cache) {
        const auto original = cache->readPropertyValue(std::string(kServerIdPrefix) + rowKey);
        if (original && *original != item.getKey())
            return 1;
    }
    // An item without a tag orders after every item with one.
    if (theirs == ours)
        return 0;
    if (!ours)
        return -1;
    if (!theirs)
        return 1;
    return *theirs < *ours ? -1 : 1;
}

bool StoreSyncSource::takeSuperseding(SyncItem& item, SyncStorePolicy::Incoming& record,
    const SyncStorePolicy::Row& row, std::uint64_t fingerprint, bool keepRowsVersion)
{
    // Another server item stands for the record from now on: it holds a
    // version edited from the one the row holds, which this device only
    // took, or its tag orders it first. The row gives way to a new row
    // mapped to that item, holding the item's version or, when the row's
    // own is to stay, the row's (which the item then takes), and the row's
    // old item is deleted (every other device that held it deletes it too).
    // No copy is made: the older version was superseded, not edited beside
    // it.
    const std::string oldKey = m_policy->keyOf(row.id);
    std::string problem;
    std::optional<SyncStorePolicy::Content> here = m_policy->content(row.id, problem);
    const std::uint64_t ourVersion = here ? versionFingerprint(here->data) : 0;
    std::unique_ptr<SyncStorePolicy::Incoming> ours = keepRowsVersion && here ? m_policy->decode(here->data) : nullptr;
    // The row's version cannot be read: the item stays a second one.
    if (keepRowsVersion && !ours)
        return true;
    // The record's uuid is freed for the new row first; the old row goes
    // once the new one is written.
    // The version the row holds, by its id, named before the row changes.
    const std::optional<Version> ourId = ours ? versionOfRowNow(row.id) : std::nullopt;
    const std::string freedUuid = fingerprintCopyUuidOf(record.uuid + "|superseded", ourVersion);
    if (!m_policy->setUuid(row.id, freedUuid))
        return keepRowsVersion || settleSecondItem(item, record, row, fingerprint);
    std::optional<std::int64_t> id = m_policy->write(ours ? *ours : record, std::nullopt, true);
    if (!id) {
        SyncMLLog::instance().error("[%s] item %s could not be written", getName().c_str(), item.getKey().c_str());
        return false;
    }
    // The new row knows every version of the record the old one knew, and
    // holds the old row's version when that one stays.
    const std::string newKey = m_policy->keyOf(*id);
    if (auto old = m_rowVersions.find(oldKey); old != m_rowVersions.end() && old->second.uuid == record.uuid) {
        RowVersions versions = old->second;
        if (ourId)
            versions.take(record.uuid, *ourId, rowVersion(*id).value_or(0), m_policy->modifiedTime(*id).value_or(0));
        m_rowVersions[newKey] = std::move(versions);
        writeRowVersions(newKey, std::string());
    }
    extraKeys().erase(item.getKey());
    m_extraAddedNow.erase(row.id);
    item.setKey(newKey);
    noteServerItem(item.getKey(), fingerprint, itemTagOf(item.getData()));
    m_standingNow.insert(item.getKey());
    // The new row held every version the old one did: the superseded
    // version met again (a slow sync elsewhere sends it anew) is a second
    // item of it, never its copy.
    const std::vector<std::uint64_t> before = m_held.count(oldKey) ? m_held[oldKey] : std::vector<std::uint64_t>();
    for (std::uint64_t version : before)
        noteHeld(item.getKey(), version);
    noteHeld(item.getKey(), ourVersion);
    if (auto line = m_lines.find(oldKey); ours && line != m_lines.end())
        setLine(item.getKey(), line->second);
    if (ours)
        noteHeld(item.getKey(), fingerprint);
    else
        noteTaken(item.getKey(), item, fingerprint);
    m_mapped.insert(*id);
    if (ours && ourVersion != fingerprint)
        oweSending(*id);
    else
        m_taken.insert(*id);
    forgetHeld(oldKey);
    // The old row is the only thing here that stands for its server item:
    // the mark that has the item deleted (with the uuid the row now holds,
    // which names it should the process die before it goes) and the new
    // row's versions are on disk before the row goes. The store and the
    // item cache are two files, so they cannot share a transaction; the
    // next session removes a row that outlived its committed mark.
    if (cache) {
        cache->setPropertyValue(std::string(kRetiredPrefix) + oldKey, freedUuid);
        cache->setPropertyValue(std::string(kRetiredRecordPrefix) + oldKey, record.uuid);
        m_retiredRecords[oldKey] = record.uuid;
    }
    if (commitLearned() != 0) {
        SyncMLLog::instance().error("[%s] row %s could not be marked as given way: it stays", getName().c_str(),
            oldKey.c_str());
        return false;
    }
    if (!m_policy->remove(row.id))
        return false;
    SyncMLLog::instance().info("[%s] item %s stands for record %s from now on: row %s gives way to row %s",
        getName().c_str(), item.getKey().c_str(), record.uuid.c_str(), oldKey.c_str(), item.getKey().c_str());
    return true;
}

bool StoreSyncSource::settleByTags(SyncItem& item, SyncStorePolicy::Incoming& record,
    const SyncStorePolicy::Row& row, std::uint64_t fingerprint, bool itemStands)
{
    // Two server items of one record hold two versions, and their tags say
    // which item stands for the record. Every device makes the same three
    // choices: the version that ranks first (itemRanksFirst) stays the
    // record, under the item with the lower tag; the other item is deleted; the
    // other version becomes the conflict copy, a record of its own that
    // goes out as an item of its own (every device that makes it makes the
    // same record, whose items then settle as one). No item that stands for
    // one record is ever rewritten to hold another, so a deletion of the
    // record that another device sends meanwhile never takes the copy.
    std::optional<RowRecord> here = readRecord(row.id);
    if (!here)
        return settleSecondItem(item, record, row, fingerprint);
    SyncStorePolicy::Incoming& ours = *here->record;
    const std::uint64_t ourVersion = here->version;
    const std::optional<Version> ourId = versionOfRowNow(row.id);
    if (!ourId)
        return settleSecondItem(item, record, row, fingerprint);
    const Version itemId = copiedVersionOfItem(item, record.uuid, fingerprint);
    const bool oursStays = !itemRanksFirst(item, fingerprint, row, ourVersion);
    SyncMLLog::instance().info("[%s] item %s holds another version of record %s: the %s version stays, under %s",
        getName().c_str(), item.getKey().c_str(), record.uuid.c_str(), oursStays ? "row's" : "item's",
        itemStands ? "the item" : "the row's own item");
    if (oursStays) {
        // The item's version is the copy.
        if (itemStands && !takeSuperseding(item, record, row, fingerprint, true))
            return false;
        const std::int64_t rowId = itemStands ? idOfKey(item.getKey()) : row.id;
        return keepConflictCopy(
            record, SyncStorePolicy::Row { rowId, std::nullopt }, itemId, fingerprint, item.getKey())
            .has_value();
    }
    // The row's version is the copy; the item's stays the record.
    if (!keepConflictCopy(ours, row, *ourId, ourVersion, m_policy->keyOf(row.id)))
        return false;
    if (itemStands)
        return takeSuperseding(item, record, row, fingerprint, false);
    return takeUnderOwnItem(item, record, row, fingerprint);
}

bool StoreSyncSource::takeUnderOwnItem(
    const SyncItem& item, SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row, std::uint64_t fingerprint)
{
    if (!m_policy->write(record, row.id, false)) {
        SyncMLLog::instance().error("[%s] item %s could not be written", getName().c_str(), item.getKey().c_str());
        return false;
    }
    noteTaken(m_policy->keyOf(row.id), item, fingerprint);
    m_taken.insert(row.id);
    oweSending(row.id);
    return true;
}

bool StoreSyncSource::settleSecondItem(
    SyncItem& item, SyncStorePolicy::Incoming& record, const SyncStorePolicy::Row& row, std::uint64_t fingerprint)
{
    // Two server items hold two versions of one record. Every device that
    // meets them makes the same choice, by the versions alone: the version
    // that ranks first (itemRanksFirst) stays the record, the other becomes its
    // conflict copy, and each item keeps standing for the version it holds
    // (the copy's item is rewritten as the copy). No item is deleted and no
    // new one made, so devices that meet the pair in any order end with the
    // same two items.
    const std::string rowKey = m_policy->keyOf(row.id);
    std::string problem;
    std::optional<SyncStorePolicy::Content> here = m_policy->content(row.id, problem);
    std::unique_ptr<SyncStorePolicy::Incoming> ours = here ? m_policy->decode(here->data) : nullptr;
    const std::uint64_t ourVersion = here ? versionFingerprint(here->data) : 0;
    const std::optional<Version> ourId = ours ? versionOfRowNow(row.id) : std::nullopt;
    const Version itemId = copiedVersionOfItem(item, record.uuid, fingerprint);
    noteHeld(rowKey, fingerprint);
    auto mapAsOwn = [&](std::int64_t id) {
        item.setKey(m_policy->keyOf(id));
        m_extraAddedNow.erase(row.id);
        extraKeys().erase(item.getKey());
        noteServerItem(item.getKey(), fingerprint, itemTagOf(item.getData()));
        m_mapped.insert(id);
    };
    if (!ours || !ourId || !itemRanksFirst(item, fingerprint, row, ourVersion)) {
        // The item's version is the copy: a row of its own, which the item
        // stands for from now on and takes the copy's marks with the next
        // sync. A copy that is here already keeps its own item, and this
        // one goes as a second item of it.
        const std::string uuid = record.uuid;
        const std::string copyUuid = copyUuidFor(uuid, itemId.id);
        if (auto existing = findCopy(uuid, itemId.id, fingerprint)) {
            extraKeys().erase(item.getKey());
            m_extraAddedNow.erase(row.id);
            item.setKey(newExtraKey(existing->id));
            noteServerItem(item.getKey(), fingerprint, itemTagOf(item.getData()));
            return true;
        }
        m_policy->markAsConflictCopy(record, copyUuid);
        std::optional<std::int64_t> id = m_policy->write(record, std::nullopt, true);
        if (!id) {
            SyncMLLog::instance().error(
                "[%s] item %s could not be kept as a conflict copy", getName().c_str(), item.getKey().c_str());
            return false;
        }
        noteCopyHeld(*id, copyUuid, uuid, itemId);
        report.addConflict();
        mapAsOwn(*id);
        oweSending(*id);
        m_policy->sendAgain({ *id });
        SyncMLLog::instance().info("[%s] item %s holds another version of record %s: kept as its copy %s",
            getName().c_str(), item.getKey().c_str(), rowKey.c_str(), m_policy->keyOf(*id).c_str());
        return true;
    }
    // The item's version is the record: the row's own version becomes the
    // copy, in place (its item takes the copy with the next sync), and the
    // item's version a row of its own under the record's uuid.
    const std::string uuid = ours->uuid;
    const std::string copyUuid = copyUuidFor(uuid, ourId->id);
    if (findCopy(uuid, ourId->id, ourVersion))
        return keepConflictCopy(record, row, itemId, fingerprint, item.getKey()).has_value();
    m_policy->markAsConflictCopy(*ours, copyUuid);
    if (!m_policy->setUuid(row.id, copyUuid))
        return keepConflictCopy(record, row, itemId, fingerprint, item.getKey()).has_value();
    if (!m_policy->write(*ours, row.id, false)) {
        SyncMLLog::instance().error(
            "[%s] row %s could not be made the copy of its version", getName().c_str(), rowKey.c_str());
        return false;
    }
    // The record's versions go with the record to its new row.
    const RowVersions recordVersions = m_rowVersions[rowKey];
    noteCopyHeld(row.id, copyUuid, uuid, *ourId);
    report.addConflict();
    oweSending(row.id);
    m_policy->sendAgain({ row.id });
    std::optional<std::int64_t> id = m_policy->write(record, std::nullopt, true);
    if (!id) {
        SyncMLLog::instance().error("[%s] item %s could not be written", getName().c_str(), item.getKey().c_str());
        return false;
    }
    if (recordVersions.uuid == uuid) {
        m_rowVersions[m_policy->keyOf(*id)] = recordVersions;
        writeRowVersions(m_policy->keyOf(*id), std::string());
    }
    noteTaken(m_policy->keyOf(*id), item, fingerprint);
    m_taken.insert(*id);
    mapAsOwn(*id);
    SyncMLLog::instance().info("[%s] item %s holds the version of record %s that stays: row %s is now its copy",
        getName().c_str(), item.getKey().c_str(), rowKey.c_str(), rowKey.c_str());
    return true;
}

bool StoreSyncSource::matchedAfresh() const
{
    const int mode = getSyncMode();
    return mode == SYNC_SLOW || mode == SYNC_REFRESH_FROM_SERVER;
}

std::optional<StoreSyncSource::RowRecord> StoreSyncSource::readRecord(std::int64_t id)
{
    std::string problem;
    std::optional<SyncStorePolicy::Content> content = m_policy->content(id, problem);
    std::unique_ptr<SyncStorePolicy::Incoming> record = content ? m_policy->decode(content->data) : nullptr;
    if (!record)
        return std::nullopt;
    return RowRecord { std::move(record), versionFingerprint(content->data) };
}

int StoreSyncSource::apply(SyncItem& item, bool isAdd)
{
    const int status = applyItem(item, isAdd);
    // Whatever the row made of the item, its version is known from now on.
    if (status == kStatusOK || status == kStatusAdded)
        learnItemVersion(item);
    return status;
}

int StoreSyncSource::applyItem(SyncItem& item, bool isAdd)
{
    std::unique_ptr<SyncStorePolicy::Incoming> record = m_policy->decode(item.getData());
    if (!record) {
        SyncMLLog::instance().error(
            "[%s] item %s is no message; nothing written", getName().c_str(), item.getKey().c_str());
        return kStatusUnsupportedMediaType;
    }
    const std::uint64_t fingerprint = versionFingerprint(item.getData());
    const std::string extraKey = rowOfExtraKey(item.getKey()) ? item.getKey() : std::string();
    SyncMLLog::instance().debug("[%s] %s of item %s: record %s, version %s", getName().c_str(),
        isAdd ? "Add" : "Replace", item.getKey().c_str(), record->uuid.c_str(), hexOf(fingerprint).c_str());
    // A Replace acts on the row its key names; an Add, which carries no key
    // of ours, on the row of its uuid.
    std::optional<SyncStorePolicy::Row> local;
    if (!isAdd) {
        const std::int64_t keyRow = extraKey.empty() ? idOfKey(item.getKey()) : *rowOfExtraKey(extraKey);
        if (keyRow != 0)
            local = m_policy->findById(keyRow);
    }
    const int success = isAdd ? kStatusAdded : kStatusOK;
    // The version the item holds, as a copy of it would hold it.
    const Version itemVersion = copiedVersionOfItem(item, record->uuid, fingerprint);
    // An item kept under a key of a record's conflict copy holds the
    // version that was copied (see below); edited since on another device,
    // it stands for its own record again, which it names.
    if (local && !extraKey.empty() && m_policy->carriesAncestry() && !record->uuid.empty()) {
        const std::optional<RowRecord> keyRecord = readRecord(local->id);
        if (keyRecord && keyRecord->record->uuid != record->uuid) {
            if (isCopyOf(keyRecord->record->uuid, record->uuid, itemVersion.id, fingerprint)) {
                noteServerItem(item.getKey(), fingerprint, itemTagOf(item.getData()));
                return success;
            }
            local.reset();
        }
    }
    if (!local && !record->uuid.empty())
        local = m_policy->findByUuid(record->uuid);
    // A record new here may be another device's conflict copy of a record
    // held here: its record is remembered, so that a copy of one of its
    // versions is keyed by that record too.
    if (!local)
        learnCopyRecord(record->uuid, itemVersion);
    auto writeRecord = [&](std::optional<std::int64_t> over) -> std::optional<std::int64_t> {
        std::optional<std::int64_t> id = m_policy->write(*record, over, isAdd);
        if (!id)
            SyncMLLog::instance().error("[%s] item %s could not be written", getName().c_str(), item.getKey().c_str());
        else
            noteTaken(m_policy->keyOf(*id), item, fingerprint);
        return id;
    };
    // The key the item ends under holds these bytes on the server.
    auto mapTo = [&](const std::string& key) {
        if (isAdd)
            item.setKey(key);
        noteServerItem(item.getKey(), fingerprint, itemTagOf(item.getData()));
    };
    if (!local && isAdd && extraKey.empty()) {
        if (takeBackGone(item, record->uuid, fingerprint))
            return success;
    }
    // The row of the version's conflict copy, if this device has one; looked
    // for only where it matters (below).
    const bool mayBeCopied = !record->uuid.empty() && (local ? m_policy->carriesAncestry() : isAdd);
    const std::optional<SyncStorePolicy::Row> copyOfVersion
        = mayBeCopied ? findCopy(record->uuid, itemVersion.id, fingerprint) : std::nullopt;
    if (isAdd && !local && copyOfVersion) {
        // The version is here as the conflict copy of its record: another
        // version stood for the record when this one was copied, and the
        // record was deleted since. The item is one more item of that
        // version, which the next sync deletes: the version stays once, as
        // the copy, on every device.
        mapTo(newExtraKey(copyOfVersion->id));
        SyncMLLog::instance().info("[%s] item %s holds a version of record %s kept as its copy %s: it goes",
            getName().c_str(), item.getKey().c_str(), record->uuid.c_str(), m_policy->keyOf(copyOfVersion->id).c_str());
        return success;
    }
    if (!local) {
        std::optional<std::int64_t> id = writeRecord(std::nullopt);
        if (!id)
            return kStatusCommandFailed;
        m_mapped.insert(*id);
        m_taken.insert(*id);
        mapTo(m_policy->keyOf(*id));
        // An item of a key that the next sync deletes made a row: the row
        // goes out as an item of its own.
        if (!extraKey.empty())
            m_policy->sendAsNew({ *id });
        return success;
    }
    const SyncStorePolicy::Row row = *local;
    // A change made here that the server has not confirmed: "N", "U", or a
    // deletion ("D").
    const bool deletedHere = row.syncState == "D";
    const bool changedHere = row.syncState == "N" || row.syncState == "U";
    // A version of the record kept here as its conflict copy (made here or
    // come from another device, or deleted since by a user) is never the
    // record's version again: the record held another when it was copied.
    bool copiedHere = copyOfVersion.has_value();
    // Both versions were kept as copies here (devices that met the two as
    // two items chose apart, and each copy came to every device): the one
    // that ranks first is the record's, as where neither was copied, so that
    // every device holding both copies keeps the same version as the
    // record rather than each sending its own for ever.
    if (copiedHere && m_policy->carriesAncestry()) {
        const std::optional<RowRecord> ours = readRecord(row.id);
        if (ours && itemRanksFirst(item, fingerprint, row, ours->version)
            && findCopy(record->uuid, versionOfRowNow(row.id).value_or(Version {}).id, ours->version))
            copiedHere = false;
    }
    // A row deleted here and an item holding a version the row never held:
    // an edit made elsewhere, after or beside the deletion, which the
    // deletion never saw. The deletion removed only what this device held,
    // so the edit outlives it: the row comes back holding the edit, under
    // the item (its own key's, or one the server added once it had taken the
    // row's deletion in this session), and its deletion does not go out
    // again. A version the row held is the deletion's own to remove (below).
    // Only a row whose versions this device noted (it sent or took one) can
    // tell an edit it never saw from its own; and only in a two-way sync,
    // where the row's key names one item: a slow sync or a refresh may map
    // the row's old item to the key as well.
    if (deletedHere && !copiedHere && extraKey.empty() && m_held.count(m_policy->keyOf(row.id))
        && !matchedAfresh() && (!isAdd || m_deleteTakenNow.count(m_policy->keyOf(row.id)))
        && !duplicatesRow(row, fingerprint)) {
        if (!writeRecord(row.id))
            return kStatusCommandFailed;
        m_mapped.insert(row.id);
        m_taken.insert(row.id);
        m_restoredNow.insert(row.id);
        mapTo(m_policy->keyOf(row.id));
        SyncMLLog::instance().info("[%s] item %s holds an edit of record %s that its deletion here never saw: the "
                                   "record comes back with it",
            getName().c_str(), item.getKey().c_str(), record->uuid.c_str());
        return success;
    }
    // In a two-way sync an Add of a row deleted here is another item of it,
    // under a key of its own that the next sync deletes: the row's own key
    // still names the item the server held before (whose Delete may come in
    // this very session). A slow sync or a refresh matched the items afresh:
    // the row's key takes the item, which the row's deletion then deletes.
    if (!extraKey.empty() || (isAdd && ((deletedHere && !matchedAfresh()) || serverHoldsItemOf(row)))) {
        // Which of the two items stands for the record: the same on every
        // device, by the items' tags (a tie, of items without tags, leaves
        // the row's own item standing).
        const int order = isAdd && !deletedHere ? tagOrder(item, row, fingerprint) : 0;
        // Another server item of a row that has one already: it keeps a key
        // of its own, which the next two-way sync deletes.
        mapTo(isAdd ? newExtraKey(row.id) : item.getKey());
        if (isAdd)
            m_extraAddedNow[row.id] = item.getKey();
        // The row's version stays or the item's takes its place, under the
        // item that stands for the record: the row's own item takes the
        // version with the next sync, or the row gives way to the other item.
        auto standUnder = [&](bool keepRowsVersion) {
            if (order < 0)
                return takeSuperseding(item, *record, row, fingerprint, keepRowsVersion) ? success
                                                                                        : kStatusCommandFailed;
            if (!keepRowsVersion && !takeUnderOwnItem(item, *record, row, fingerprint))
                return kStatusCommandFailed;
            return success;
        };
        // Each side held the other's version: the item's is one the row
        // held, and the item names the row's among the versions it held.
        // Neither was edited from the other last, so neither is an old copy
        // of the other: they settle as two versions edited side by side,
        // as every device that meets them settles them.
        if (isAdd && !deletedHere && !copiedHere && heldEachOther(item, row, fingerprint))
            return settleByTags(item, *record, row, fingerprint, order < 0) ? success : kStatusCommandFailed;
        if (deletedHere || copiedHere || duplicatesRow(row, fingerprint)) {
            // The row was deleted here, or the item holds a version this
            // device held.
            SyncMLLog::instance().debug("[%s] item %s is another server item of row %s", getName().c_str(),
                item.getKey().c_str(), m_policy->keyOf(row.id).c_str());
            return standUnder(true);
        }
        // The server matched the items afresh and this one is another
        // device's version of a row in step: it lands over the row. An item
        // that carries the versions it was edited from lands only when it
        // was edited from the row's (below); a version edited beside it is
        // settled as every other device settles it.
        if (matchedAfresh() && !changedHere && !m_taken.count(row.id) && ancestryOf(item.getData()).empty())
            return standUnder(false);
        // The item holds a version edited from the row's, which this device
        // only took or holds as a change the server has not confirmed (sent
        // in a session that broke off): whoever edited it held the row's
        // version, so the newer version takes the row's place, as it does
        // when the row's own item brings it. Between items without tags,
        // the newer one stands for the record. So does a row still to go
        // out as new: a conflict copy made here, which another device made
        // alike and edited.
        if (isAdd && supersedes(item, row)) {
            if (order == 0)
                return takeSuperseding(item, *record, row, fingerprint, false) ? success : kStatusCommandFailed;
            return standUnder(false);
        }
        if (isAdd && order != 0)
            return settleByTags(item, *record, row, fingerprint, order < 0) ? success : kStatusCommandFailed;
        if (isAdd)
            return settleSecondItem(item, *record, row, fingerprint) ? success : kStatusCommandFailed;
        // Another device's version beside the row's own item: kept as a
        // record of its own.
        if (!keepConflictCopy(*record, row, itemVersion, fingerprint, item.getKey()))
            return kStatusCommandFailed;
        return success;
    }
    // The row's own item.
    const std::string rowKey = m_policy->keyOf(row.id);
    std::optional<std::uint64_t> sentFingerprint;
    if (auto sent = m_fingerprints.find(rowKey); sent != m_fingerprints.end())
        sentFingerprint = sent->second;
    const bool resolves = changedHere && resolvesSentChange(row);
    // The record comes to hold the version kept as its copy. When the
    // server answers a change sent from here with that version (a refresh
    // kept the server's version as the copy beside a change that ranked
    // first, and the server then refused the change), the server has not
    // met the copy yet: the record keeps its change, which goes out again,
    // as on every device that chose between the two, and the copy keeps the
    // server's version. When the record holds that version already, the
    // record is in step: sending it again could never part the two.
    if (copiedHere && !deletedHere && copyOfVersion->syncState != "D") {
        std::optional<RowRecord> ours = readRecord(row.id);
        if (ours && ours->version == fingerprint)
            copiedHere = false;
        else if (ours && resolves && copyOfVersion->syncState != "U") {
            m_mapped.insert(row.id);
            mapTo(rowKey);
            oweSending(row.id);
            return success;
        }
    }
    // Whether the row's change, kept over the server's version, replaces
    // a version the row had, or one that the server holds from elsewhere.
    const bool keptOver = (changedHere && !resolves) || (!changedHere && !deletedHere && m_taken.count(row.id))
        || (copiedHere && !deletedHere && !resolves);
    const bool otherVersion = keptOver && !duplicatesRow(row, fingerprint);
    m_mapped.insert(row.id);
    mapTo(rowKey);
    if (deletedHere) {
        // The deletion goes out as it is, and again when the server had
        // taken it before this item came.
        m_deletedButMapped.insert(row.id);
        return success;
    }
    // The row took another item's version in this sync, or holds a change
    // to a record the server has, and its own item brings a version edited
    // beside that one: the two settle as two items' versions do everywhere
    // (settleByTags), the one that ranks first staying the record, so that a
    // device meeting them here (a refresh from the server brings the
    // server's version onto a change not yet sent) keeps the same record
    // and the same copy as the devices that met them as two items. A
    // version edited from the row's replaces it. A record new here ("N"),
    // such as a conflict copy every device makes alike, keeps its version
    // and copies the item's, unless the item's was edited from it.
    const bool takenNow = !changedHere && !deletedHere && !copiedHere && m_taken.count(row.id);
    const bool changedBeside = row.syncState == "U" && !resolves && !copiedHere;
    const bool newHere = row.syncState == "N" && !resolves && !copiedHere;
    bool takesItem = false;
    if (((takenNow && m_policy->carriesAncestry()) || changedBeside || newHere) && otherVersion) {
        std::optional<RowRecord> ours = readRecord(row.id);
        if (ours && supersedes(item, row, ours->version))
            takesItem = true;
        else if (ours && !newHere && itemRanksFirst(item, fingerprint, row, ours->version)) {
            const std::optional<Version> ourId = versionOfRowNow(row.id);
            if (!ourId || !keepConflictCopy(*ours->record, row, *ourId, ours->version, rowKey))
                return kStatusCommandFailed;
            takesItem = true;
        }
    }
    if (keptOver && !takesItem) {
        // The row keeps its change, or the version it took in this sync,
        // and its item takes it with the next sync. Another device's
        // version that the item held is kept beside the row.
        if (otherVersion && !keepConflictCopy(*record, row, itemVersion, fingerprint, item.getKey()))
            return kStatusCommandFailed;
        oweSending(row.id);
        return success;
    }
    // The server's answer to a change sent is a conflict when it is another
    // version than the one that went out.
    if (resolves && sentFingerprint && *sentFingerprint != fingerprint)
        report.addConflict();
    // The item now holds another record (another device made the version
    // it held a conflict copy of its record): the row becomes that record.
    if (!isAdd && !record->uuid.empty() && !m_policy->findByUuid(record->uuid))
        m_policy->setUuid(row.id, record->uuid);
    if (!writeRecord(row.id))
        return kStatusCommandFailed;
    m_taken.insert(row.id);
    return success;
}

int StoreSyncSource::insertItem(SyncItem& item)
{
    const std::string serverId = item.getKey();
    const int status = apply(item, true);
    if (cache && status == kStatusAdded && item.getKey() != serverId && !serverId.empty())
        cache->setPropertyValue(std::string(kServerIdPrefix) + item.getKey(), serverId);
    return status;
}

int StoreSyncSource::modifyItem(SyncItem& item)
{
    return apply(item, false);
}

int StoreSyncSource::removeItem(SyncItem& item)
{
    // The server deleted another item of a row: the row keeps its own.
    if (rowOfExtraKey(item.getKey())) {
        if (m_extraKeys)
            m_extraKeys->erase(item.getKey());
        return kStatusOK;
    }
    std::int64_t id = idOfKey(item.getKey());
    if (id == 0)
        return kStatusNotDeleted;
    // The old item of a row that gave way to a newer version: nothing here
    // stands for it any more. Should the server have stored an item under
    // the key in this session (the row's Replace, kept beside the item
    // another device changed), the Delete names the item it held before,
    // and the one it holds now still goes with the next sync.
    if (cache && cache->readPropertyValue(std::string(kRetiredPrefix) + item.getKey())) {
        if (!m_storedNow.count(item.getKey()))
            dropRetiredMark(item.getKey());
        return kStatusOK;
    }
    if (m_restoredNow.count(id)) {
        // The row came back in this session under an item the server added
        // (an edit that its deletion never saw): the Delete names the item
        // the server held under the key before.
        SyncMLLog::instance().info("[%s] item %s was deleted on the server before the row came back under it: the "
                                   "row keeps its item",
            getName().c_str(), item.getKey().c_str());
        m_keptAfterDelete.insert(item.getKey());
        return kStatusOK;
    }
    if (m_storedNow.count(item.getKey())) {
        // The server took the row's item in this session, and its Delete
        // names the item it held under the key before (another device
        // deleted that one, and the server made the row's item anew): the
        // row and its item stay.
        SyncMLLog::instance().info("[%s] item %s was deleted on the server before it took the row anew: the row "
                                   "keeps its item",
            getName().c_str(), item.getKey().c_str());
        m_keptAfterDelete.insert(item.getKey());
        return kStatusOK;
    }
    // A row changed here since the other side deleted it: the change wins,
    // and the row goes to the server again as an item of its own (unless
    // this session sent it and the server took it, which the closing pass
    // then records). A deletion is never undone, so its row just goes.
    // So is a row that the server holds another item of, which this device
    // is to delete as a duplicate: that item may be the row's own item on
    // another device, which deletes this one as its duplicate; the row then
    // goes out anew rather than both devices losing it.
    if (auto row = m_policy->findById(id); row && row->syncState != "D") {
        if (auto extra = m_extraAddedNow.find(id); extra != m_extraAddedNow.end()) {
            // The server deleted the row's own item and has added another
            // item of the row in this session (another device deleted the
            // one it took for a second item of the row, and this one is its
            // own): that item becomes the row's own, under the row's key,
            // rather than both devices deleting each other's item for good.
            SyncMLLog::instance().info("[%s] item %s was deleted on the server; item %s of the row takes its place",
                getName().c_str(), item.getKey().c_str(), extra->second.c_str());
            m_takingOver[item.getKey()] = extra->second;
            return kStatusOK;
        }
    }
    // Another item of the row is held, or the old item of the row it gave
    // way to is still due for deletion or was deleted by this session: the
    // Delete may be another device's, taking this row's item for a second
    // one of its own row.
    const std::string extraPrefix = item.getKey() + ".";
    bool otherItemHeld = std::any_of(extraKeys().begin(), extraKeys().end(),
        [&](const std::string& extra) { return extra.starts_with(extraPrefix); });
    if (!otherItemHeld && (!m_retiredGoneNow.empty() || !m_retiredRecords.empty())) {
        if (const std::optional<RowRecord> here = readRecord(id)) {
            const std::string& uuid = here->record->uuid;
            otherItemHeld = m_retiredGoneNow.count(uuid)
                || std::any_of(m_retiredRecords.begin(), m_retiredRecords.end(),
                    [&](const auto& retired) { return retired.second == uuid; });
        }
    }
    const std::optional<SyncStorePolicy::Row> row = m_policy->findById(id);
    if (!row)
        return kStatusOK;
    // The row stays without an item of its own: it goes out anew, and any
    // item of the record the server holds stands for it before one it
    // makes anew, which takes a new tag.
    auto goOutAnew = [&] {
        SyncMLLog::instance().info("[%s] item %s was deleted on the server; the row is kept and goes out anew",
            getName().c_str(), item.getKey().c_str());
        m_policy->sendAsNew({ id });
        m_itemTags[item.getKey()] = std::nullopt;
        return kStatusOK;
    };
    // Not a user's deletion, maybe: another device taking the row's item
    // for a second one of its own row.
    if (otherItemHeld && row->syncState != "D")
        return goOutAnew();
    // A user's deletion elsewhere: a tombstone made from the version the
    // server's item held, which the merge weighs against the versions this
    // device knows. A row saved here and not yet confirmed holds a version
    // that item never held; a row of an earlier build is given its id once.
    const bool savedHere = row->syncState == "N" || row->syncState == "U";
    if (row->syncState != "D")
        versionOfRowNow(id);
    RowVersions& versions = m_rowVersions[item.getKey()];
    const std::string text = textOfRowVersions(versions);
    const Holding before = merge(versions.known);
    versions.deletedUnder(savedHere);
    const Holding after = merge(versions.known);
    writeRowVersions(item.getKey(), text);
    for (const RowStep& step : rowSteps(before, after)) {
        // Copies are rows of their own, whose items a Delete of the
        // record's item never names.
        if (step.copyOf)
            continue;
        switch (step.change) {
        case RowChange::Keep:
            // A version the deletion never saw (an edit made here beside
            // it) stays the record.
            if (after.record == versions.current)
                return goOutAnew();
            [[fallthrough]];
        case RowChange::TakeVersion:
        case RowChange::Restore:
            // Another live version is the record, one the row does not
            // hold: a save of this device stays where it is; otherwise
            // the row's version is gone, and the record lives on in the
            // item or the copy that holds that version.
            SyncMLLog::instance().info("[%s] item %s was deleted on the server; record %s lives on in another "
                                       "version (%s)",
                getName().c_str(), item.getKey().c_str(), versions.uuid.c_str(), nameOfChange(step.change));
            if (savedHere)
                return goOutAnew();
            [[fallthrough]];
        case RowChange::Remove:
            // Every live version of the record is a tombstone: the row the
            // key names goes, and nothing else.
            rememberGone(id, item.getKey());
            if (!m_policy->remove(id))
                return kStatusCommandFailed;
            forgetHeld(item.getKey());
            return kStatusOK;
        case RowChange::AddCopy:
        case RowChange::RemoveCopy:
            break;
        }
    }
    // Nothing the merge holds names the row (a row that held no version):
    // it goes as the Delete asks.
    rememberGone(id, item.getKey());
    if (!m_policy->remove(id))
        return kStatusCommandFailed;
    forgetHeld(item.getKey());
    return kStatusOK;
}

int StoreSyncSource::applyDelete(SyncItem& item)
{
    const int status = CacheSyncSource::applyDelete(item);
    // The item cache goes on naming the item the row keeps.
    if (m_keptAfterDelete.erase(item.getKey()) && cache) {
        auto [cacheKey, signature] = keyAndSignature(item.getKey());
        cache->setPropertyValue(cacheKey, signature);
    }
    return status;
}

std::string StoreSyncSource::itemTakingOver(const std::string& key)
{
    auto over = m_takingOver.find(key);
    return over == m_takingOver.end() ? std::string() : over->second;
}

void StoreSyncSource::itemKeyMoved(const std::string& from, const std::string& to, bool moved)
{
    m_takingOver.erase(to);
    const std::int64_t id = idOfKey(to);
    m_extraAddedNow.erase(id);
    if (!moved) {
        // Its mapping is gone to the server already: the row goes out anew,
        // and the other item is deleted as a second one.
        m_policy->sendAsNew({ id });
        m_itemTags[to] = std::nullopt;
        return;
    }
    extraKeys().erase(from);
    std::optional<std::uint64_t> fingerprint;
    if (auto known = m_fingerprints.find(from); known != m_fingerprints.end()) {
        fingerprint = known->second;
        m_fingerprints.erase(known);
        m_fingerprints[to] = *fingerprint;
    }
    if (auto tagged = m_itemTags.find(from); tagged != m_itemTags.end()) {
        m_itemTags[to] = tagged->second;
        m_itemTags.erase(tagged);
    }
    if (cache) {
        cache->removeProperty(from);
        auto [cacheKey, signature] = keyAndSignature(to);
        cache->setPropertyValue(cacheKey, signature);
    }
    m_mapped.insert(id);
    // The item takes the row's version unless it holds it already; a row
    // still new goes as a change of it.
    std::string problem;
    std::optional<SyncStorePolicy::Content> content = m_policy->content(id, problem);
    std::optional<SyncStorePolicy::Row> row = m_policy->findById(id);
    if (!fingerprint || !content || versionFingerprint(content->data) != *fingerprint
        || (row && row->syncState == "N"))
        oweSending(id);
}

int StoreSyncSource::endSync()
{
    takeListedAhead();
    dropPending();
    // The rows still take the states of what went through (a row the server
    // added must not go back to it as new); a cache that was not saved
    // fails the source, so its anchor stays and the items the cache missed
    // are compared and sent again next time.
    rewriteLearned();
    if (getSyncMode() == SYNC_REFRESH_FROM_SERVER && sessionCompleted())
        dropSetAside();
    int cacheSaved = saveItemCache();
    acceptPass(SyncSourceReport::CLIENT, SyncSourceReport::COMMAND_ADD);
    acceptPass(SyncSourceReport::CLIENT, SyncSourceReport::COMMAND_REPLACE);
    deletePass(SyncSourceReport::CLIENT);
    acceptPass(SyncSourceReport::SERVER, SyncSourceReport::COMMAND_ADD);
    acceptPass(SyncSourceReport::SERVER, SyncSourceReport::COMMAND_REPLACE);
    deletePass(SyncSourceReport::SERVER);
    if (!m_sendAgain.empty())
        m_policy->sendAgain(m_sendAgain);
    // Marked, the rows owe nothing more, and the answers the server gave
    // them are done with.
    if (cache && (!m_sendAgain.empty() || !m_answeredMarks.empty())) {
        for (std::int64_t id : m_sendAgain)
            cache->removeProperty(std::string(kSendAgainPrefix) + m_policy->keyOf(id));
        dropAnswered();
        const int dropped = commitCache();
        cacheSaved = cacheSaved ? cacheSaved : dropped;
    }
    if (getSyncMode() == SYNC_REFRESH_FROM_SERVER && sessionCompleted())
        sendUnmatchedAsNew();
    m_policy->writesStored();
    return cacheSaved;
}

void StoreSyncSource::sendUnmatchedAsNew()
{
    // The server sent every item it holds, and none of them is the record
    // of these rows in step here: another device deleted them, or the
    // server lost them. A refresh from the server removes no row, so they
    // go to the server again as items of their own rather than staying
    // here alone for good.
    std::set<std::int64_t> unmatched;
    for (const auto& row : m_policy->listRows()) {
        if ((!row.syncState || row.syncState == "O") && !m_mapped.count(row.id))
            unmatched.insert(row.id);
    }
    if (unmatched.empty())
        return;
    SyncMLLog::instance().info("[%s] %zu rows in step were not among the server's items: they go out anew",
        getName().c_str(), unmatched.size());
    m_policy->sendAsNew(unmatched);
}

int StoreSyncSource::clearItemCache()
{
    if (!cache)
        return 0;
    // One commit empties the cache and keeps its entries aside: a process
    // killed at any point has either the old cache or the emptied one with
    // the old entries beside it.
    const auto entries = cache->getProperties();
    cache->removeAllProperties();
    for (const auto& [key, value] : entries)
        cache->setPropertyValue(std::string(kSetAsidePrefix) + key, value);
    cache->setPropertyValue(std::string(kSetAsideMark), "1");
    return cache->save();
}

bool StoreSyncSource::refreshCutShort()
{
    return cache && cache->readPropertyValue(std::string(kSetAsideMark)).has_value();
}

void StoreSyncSource::restoreSetAside()
{
    if (!cache || !cache->readPropertyValue(std::string(kSetAsideMark)))
        return;
    cache->removeProperty(std::string(kSetAsideMark));
    std::set<std::string> written;
    std::vector<std::pair<std::string, std::string>> setAside;
    for (auto& [key, value] : cache->getProperties()) {
        if (key.starts_with(kSetAsidePrefix))
            setAside.emplace_back(std::move(key), std::move(value));
        else
            written.insert(std::move(key));
    }
    if (setAside.empty())
        return;
    SyncMLLog::instance().info("[%s] a refresh from the server was cut short: %zu entries of the item cache it "
                               "had set aside are taken back",
        getName().c_str(), setAside.size());
    for (const auto& [key, value] : setAside) {
        cache->removeProperty(key);
        std::string own = key.substr(kSetAsidePrefix.size());
        if (!written.count(own))
            cache->setPropertyValue(own, value);
    }
}

void StoreSyncSource::dropSetAside()
{
    if (!cache || !cache->readPropertyValue(std::string(kSetAsideMark)))
        return;
    cache->removeProperty(std::string(kSetAsideMark));
    for (const auto& [key, value] : cache->getProperties()) {
        if (key.starts_with(kSetAsidePrefix))
            cache->removeProperty(key);
    }
}

void StoreSyncSource::listCachedFingerprints()
{
    if (!cache || m_cacheListed)
        return;
    for (const auto& [key, signature] : cache->getProperties())
        m_cachedItems.emplace(key, cachedItemOfSignature(signature));
    m_cacheListed = true;
}

const StoreSyncSource::CachedItem& StoreSyncSource::rememberCached(const std::string& key)
{
    auto known = m_cachedItems.find(key);
    if (known == m_cachedItems.end()) {
        CachedItem cached;
        if (cache && !m_cacheListed) {
            if (auto signature = cache->readPropertyValue(key))
                cached = cachedItemOfSignature(*signature);
        }
        known = m_cachedItems.emplace(key, cached).first;
    }
    return known->second;
}

void StoreSyncSource::noteServerItem(
    const std::string& key, std::uint64_t fingerprint, std::optional<std::uint64_t> itemTag)
{
    m_fingerprints[key] = fingerprint;
    m_itemTags[key] = itemTag;
}

std::optional<std::uint64_t> StoreSyncSource::itemTagOfKey(const std::string& key)
{
    if (auto known = m_itemTags.find(key); known != m_itemTags.end())
        return known->second;
    return rememberCached(key).itemTag;
}

std::optional<std::uint64_t> StoreSyncSource::drawnTagOf(const std::string& key)
{
    if (!cache)
        return std::nullopt;
    const std::optional<std::string> text = cache->readPropertyValue(std::string(kDrawnPrefix) + key);
    std::uint64_t itemTag = 0;
    if (!text || text->empty())
        return std::nullopt;
    auto [last, error] = std::from_chars(text->data(), text->data() + text->size(), itemTag, 16);
    if (error != std::errc() || last != text->data() + text->size())
        return std::nullopt;
    return itemTag;
}

void StoreSyncSource::withItemTag(std::string& data, const std::string& key, bool madeNow)
{
    if (!m_policy->carriesAncestry())
        return;
    // An item made on the server now takes a tag of its own, drawn once for
    // the row and on disk before the Add goes out: an Add sent again after a
    // broken-off session (or the row sent in a slow sync) carries the same
    // tag, so that a server that stored the first one and now replaces it
    // keeps the tag other devices may have met it with. An item that is
    // there already keeps the tag it has, if it has one.
    std::optional<std::uint64_t> itemTag = madeNow ? drawnTagOf(key) : itemTagOfKey(key);
    if (!itemTag) {
        itemTag = m_tagSource();
        if (madeNow && cache)
            cache->setPropertyValue(std::string(kDrawnPrefix) + key, hexOf(*itemTag));
    }
    m_itemTags[key] = itemTag;
    appendVarint(data, (kItemTagField << 3) | kWireFixed64);
    appendWord(data, *itemTag);
}

void StoreSyncSource::serverItemStatus(const std::string& key, int status, const std::string& command)
{
    // What the item cache held for the key before this sync writes it.
    const bool heldBefore = rememberCached(key).fingerprint.has_value();
    CacheSyncSource::serverItemStatus(key, status, command);
    if ((status == kStatusOK || status == kStatusAdded)
        && (command == SyncSourceReport::COMMAND_ADD || command == SyncSourceReport::COMMAND_REPLACE)) {
        m_storedNow.insert(key);
        noteSentTaken(key);
        // The item cache keeps the item's tag with the key from now on.
        if (cache && m_newHere.count(idOfKey(key)))
            cache->removeProperty(std::string(kDrawnPrefix) + key);
        // An item the server made from this device's Add: its id is the
        // server's own, never learned here.
        if (cache && command == SyncSourceReport::COMMAND_ADD)
            cache->removeProperty(std::string(kServerIdPrefix) + key);
    }
    if (status == kStatusServerWins && command == SyncSourceReport::COMMAND_REPLACE)
        m_refusedNow.insert(key);
    // A Replace stored as a new item: the server kept both sides of a
    // conflict, and the item under the key now is a copy of the one it
    // replaced, tag and all. It takes the next tag, kept with the key at
    // once, so that the item it was copied from orders first also when that
    // one comes in a later session (this one cut short); the row goes out
    // again, so that every device meets the copy with that tag. In a slow
    // sync a Replace stored as a new item is one the server did not match:
    // should it hold an item of the row from before, that one stands (for
    // this session; the next sync deletes the other).
    if (status == kStatusAdded && command == SyncSourceReport::COMMAND_REPLACE && getSyncMode() == SYNC_SLOW)
        m_storedAnewNow.insert(key);
    else if (status == kStatusAdded && command == SyncSourceReport::COMMAND_REPLACE && m_policy->carriesAncestry()
        && cache) {
        auto tagged = m_itemTags.find(key);
        if (tagged != m_itemTags.end() && tagged->second
            && *tagged->second != std::numeric_limits<std::uint64_t>::max()) {
            tagged->second = *tagged->second + 1;
            cache->setPropertyValue(key, keyAndSignature(key).second);
            m_copiedNow.insert(key);
            // A key without an item before stood for nothing the server
            // could have copied: it simply made one.
            if (const std::int64_t id = idOfKey(key); id != 0 && heldBefore)
                oweSending(id);
        }
    }
    // An item the server no longer has needs no deletion: its key goes
    // from the cache, or it would be sent again with every sync.
    if (status == kStatusNotFound && command == SyncSourceReport::COMMAND_DELETE && rowOfExtraKey(key) && cache)
        cache->removeProperty(key);
    const bool gone = (status == kStatusOK || status == kStatusNotDeleted || status == kStatusNotFound)
        && command == SyncSourceReport::COMMAND_DELETE;
    if (gone && !rowOfExtraKey(key))
        m_deleteTakenNow.insert(key);
    if (gone && cache)
        cache->removeProperty(std::string(kServerIdPrefix) + key);
    // The old item of a row that gave way is gone from the server.
    if (gone && cache && cache->readPropertyValue(std::string(kRetiredPrefix) + key)) {
        // This device's Delete took it: another device may have held it as
        // the record's own item, and deleted the one the row stands under
        // here as a second one.
        if (auto uuid = dropRetiredMark(key); uuid && status == kStatusOK)
            m_retiredGoneNow.insert(std::move(*uuid));
        if (status == kStatusNotFound)
            cache->removeProperty(key);
    }
}

namespace {

void logRefused(const std::string& source, const char* target, const char* command, const ItemReport& entry)
{
    if (!entry.statusMessage.empty())
        SyncMLLog::instance().debug("%s", entry.statusMessage.c_str());
    else
        SyncMLLog::instance().debug("[%s] %s %s of item %s refused with status %d", source.c_str(), target, command,
            entry.key.c_str(), entry.status);
}

}

void StoreSyncSource::acceptPass(const char* target, const char* command)
{
    const bool sent = std::string(target) == SyncSourceReport::SERVER;
    // Rows listed "O" are still so while nothing has written to the store
    // since: marking them again would change nothing.
    const bool listedStillInStep = sent && m_listedMark && m_policy->changeMark() == m_listedMark;
    std::map<std::int64_t, std::int64_t> accepted;
    for (const ItemReport& entry : report.getItemReports(target, command)) {
        if (entry.status != kStatusOK && entry.status != kStatusAdded) {
            logRefused(getName(), target, command, entry);
            continue;
        }
        // Applied items were written in step already; only sent rows change
        // here, and only when nobody edited them since they went out.
        if (!sent)
            continue;
        std::int64_t id = idOfKey(entry.key);
        if (listedStillInStep && std::binary_search(m_listedInStep.begin(), m_listedInStep.end(), id))
            continue;
        auto it = m_sentModified.find(id);
        if (it != m_sentModified.end())
            accepted.emplace_hint(accepted.end(), id, it->second);
    }
    if (!accepted.empty())
        m_policy->acceptSent(accepted);
}

void StoreSyncSource::deletePass(const char* target)
{
    const char* command = SyncSourceReport::COMMAND_DELETE;
    const bool sent = std::string(target) == SyncSourceReport::SERVER;
    int count = report.getItemReportCount(target, command);
    for (int i = 0; i < count; ++i) {
        const ItemReport* entry = report.getItemReport(target, command, i);
        // The server has the deletion when it removed the item or never had
        // it; any other answer keeps the "D" row for the next sync.
        bool gone
            = entry->status == kStatusOK || entry->status == kStatusNotDeleted || entry->status == kStatusNotFound;
        if (entry->status != kStatusOK)
            logRefused(getName(), target, command, *entry);
        if (!sent || !gone || rowOfExtraKey(entry->key))
            continue;
        // The server brought an item back under the row's key after it took
        // the deletion (another device had changed it): the row stays
        // deleted here and its deletion goes out again.
        const std::int64_t id = idOfKey(entry->key);
        if (m_deletedButMapped.count(id) || m_restoredNow.count(id))
            continue;
        if (m_policy->removeSent(id))
            forgetHeld(entry->key);
    }
}

}
