// The merge of a record's versions: its laws as properties over random
// histories of several devices (edits, reverts to a title held before,
// deletions of the record and of its copies, versions passed on in part),
// checked against the rule worked out from the histories themselves; the
// cases that once lost an edit or multiplied copies as rows.

#include "sync/VersionMerge.h"
#include "sync/proto/NoteMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace daymark {
namespace {

// What the users did to one record, as the test keeps it apart from the
// versions' own fields: each version's title (a tombstone has none), the
// versions it was made from directly, the device that saved it, and its
// order among the saves.
struct Saved {
    std::string title;
    std::set<VersionId> from;
    bool tombstone { false };
};

class History {
public:
    explicit History(int devices)
        : m_known(static_cast<std::size_t>(devices))
    {
    }

    KnownVersions& known(int device) { return m_known[static_cast<std::size_t>(device)]; }
    const std::map<VersionId, Saved>& saved() const { return m_saved; }
    const std::map<VersionId, Version>& all() const { return m_all; }
    int devices() const { return static_cast<int>(m_known.size()); }

    // A save on the device from the versions given; the nonce is chosen by
    // the caller, so that a case knows which of two saves orders first.
    VersionId save(int device, const std::set<VersionId>& from, const std::string& title, std::uint64_t nonce,
        bool tombstone = false)
    {
        Version version = known(device).madeFrom(from, nonce, tombstone);
        m_saved[version.id] = Saved { title, from, tombstone };
        m_all[version.id] = version;
        known(device).learn(version);
        return version.id;
    }
    // The device learns the versions the other knows.
    void pass(int from, int to) { known(to).learn(known(from)); }

    // The versions that are made from the version, directly or through
    // others, by the saves themselves.
    bool supersededWithin(const VersionId& id, const std::set<VersionId>& among) const
    {
        for (const VersionId& other : among) {
            std::vector<VersionId> todo { other };
            std::set<VersionId> seen;
            while (!todo.empty()) {
                VersionId at = todo.back();
                todo.pop_back();
                for (const VersionId& parent : m_saved.at(at).from) {
                    if (parent == id)
                        return true;
                    if (seen.insert(parent).second)
                        todo.push_back(parent);
                }
            }
        }
        return false;
    }
    // How many saves lie behind the version, on its longest line.
    int depth(const VersionId& id) const
    {
        int deepest = 0;
        for (const VersionId& parent : m_saved.at(id).from)
            deepest = std::max(deepest, depth(parent));
        return deepest + 1;
    }

    // What the rule asks a side that knows these versions to hold: every
    // live version that is no tombstone once; the record the latest save
    // of them (the longest line, then the higher nonce); none when only
    // tombstones are live.
    Holding expected(const std::set<VersionId>& knownIds) const
    {
        std::vector<VersionId> held;
        for (const VersionId& id : knownIds) {
            if (!m_saved.at(id).tombstone && !supersededWithin(id, knownIds))
                held.push_back(id);
        }
        Holding holding;
        if (held.empty())
            return holding;
        auto latest = std::max_element(held.begin(), held.end(), [&](const VersionId& a, const VersionId& b) {
            return std::pair(depth(a), a.nonce) < std::pair(depth(b), b.nonce);
        });
        holding.record = *latest;
        held.erase(latest);
        std::sort(held.begin(), held.end());
        holding.copies = held;
        return holding;
    }

    std::string describe(const Holding& holding) const
    {
        std::ostringstream text;
        text << "record " << (holding.record ? m_saved.at(*holding.record).title : "(gone)") << ", copies";
        for (const VersionId& copy : holding.copies)
            text << " " << m_saved.at(copy).title;
        return text.str();
    }

private:
    std::vector<KnownVersions> m_known;
    std::map<VersionId, Saved> m_saved;
    std::map<VersionId, Version> m_all;
};

std::set<VersionId> idsOf(const KnownVersions& known)
{
    std::set<VersionId> ids;
    for (const auto& [id, version] : known.versions())
        ids.insert(id);
    return ids;
}

// A random history of one record over 2 to 5 devices: saves from a row the
// saving device holds (the record or a copy), a third of them typing a
// title that version's line held before; deletions of the record or of a
// copy; versions passed from one device to another, in whole or in part.
History randomHistory(unsigned seed, std::string& story)
{
    std::mt19937_64 random(seed);
    auto pick = [&](int n) { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    History history(2 + pick(4));
    std::ostringstream told;
    std::vector<std::string> titles { "A" };
    history.save(0, {}, "A", random());
    for (int step = 0, steps = 10 + pick(40); step < steps; ++step) {
        const int device = pick(history.devices());
        const Holding holding = merge(history.known(device));
        std::vector<VersionId> rows = holding.copies;
        if (holding.record)
            rows.push_back(*holding.record);
        const int what = pick(100);
        if (what < 40 && !rows.empty()) {
            const VersionId from = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
            std::string title = "T" + std::to_string(titles.size());
            if (pick(3) == 0)
                title = titles[static_cast<std::size_t>(pick(static_cast<int>(titles.size())))];
            else
                titles.push_back(title);
            history.save(device, { from }, title, random());
            told << "  device " << device << " saves " << title << " over " << history.saved().at(from).title << "\n";
        } else if (what < 52 && !rows.empty()) {
            const VersionId from = rows[static_cast<std::size_t>(pick(static_cast<int>(rows.size())))];
            history.save(device, { from }, "", random(), true);
            told << "  device " << device << " deletes " << history.saved().at(from).title << "\n";
        } else {
            const int to = pick(history.devices());
            if (pick(4) == 0) {
                // A session broken off: only some of the versions arrive.
                KnownVersions part;
                for (const auto& [id, version] : history.known(device).versions()) {
                    if (pick(2) == 0)
                        part.learn(version);
                }
                history.known(to).learn(part);
                told << "  device " << to << " learns part of device " << device << "'s versions\n";
            } else {
                history.pass(device, to);
                told << "  device " << to << " learns device " << device << "'s versions\n";
            }
        }
    }
    story = told.str();
    return history;
}

// How many sequences: a fixed count, or DAYMARK_MERGE_PROPERTY_SEQUENCES.
int sequenceCount(int fixed)
{
    const char* count = std::getenv("DAYMARK_MERGE_PROPERTY_SEQUENCES");
    return count ? std::atoi(count) : fixed;
}

// Learning is a union: in any order and grouping the same, and learning
// twice changes nothing; so is what the merge holds of it.
TEST(VersionMergeTest, LearningIsCommutativeAssociativeAndIdempotent)
{
    for (unsigned seed = 1; seed <= static_cast<unsigned>(sequenceCount(400)); ++seed) {
        std::string story;
        History history = randomHistory(seed, story);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + story);
        std::mt19937 random(seed);
        const int n = history.devices();
        auto device = [&] { return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
        const KnownVersions& a = history.known(device());
        const KnownVersions& b = history.known(device());
        const KnownVersions& c = history.known(device());
        auto join = [](KnownVersions x, const KnownVersions& y) {
            x.learn(y);
            return x;
        };
        EXPECT_EQ(join(a, b), join(b, a));
        EXPECT_EQ(join(join(a, b), c), join(a, join(b, c)));
        EXPECT_EQ(join(a, a), a);
        EXPECT_EQ(merge(join(a, b)), merge(join(b, a)));
        EXPECT_EQ(merge(join(join(a, b), c)), merge(join(a, join(b, c))));
        EXPECT_EQ(merge(join(a, a)), merge(a));
    }
}

// Whatever each device knows, what it holds is what the rule asks, worked
// out from the saves themselves; and once every device has met every
// version, in its own random order and grouping, every device holds the
// same record and copies.
TEST(VersionMergeTest, EveryOrderAndGroupingOfArrivalsHoldsTheSameLiveVersions)
{
    int sequences = 0;
    std::map<int, int> byDevices;
    for (unsigned seed = 1; seed <= static_cast<unsigned>(sequenceCount(400)); ++seed) {
        std::string story;
        History history = randomHistory(seed, story);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + story);
        ++sequences;
        ++byDevices[history.devices()];
        for (int d = 0; d < history.devices(); ++d) {
            const Holding holding = merge(history.known(d));
            EXPECT_EQ(holding, history.expected(idsOf(history.known(d))))
                << "device " << d << " holds " << history.describe(holding) << ", the rule asks "
                << history.describe(history.expected(idsOf(history.known(d))));
        }
        std::set<VersionId> everything;
        for (const auto& [id, version] : history.all())
            everything.insert(id);
        const Holding wanted = history.expected(everything);
        std::mt19937 random(seed * 7919u);
        for (int d = 0; d < history.devices(); ++d) {
            // The rest arrives in random batches, each a random grouping of
            // versions, some sent twice.
            std::vector<Version> rest;
            for (const auto& [id, version] : history.all())
                rest.push_back(version);
            std::shuffle(rest.begin(), rest.end(), random);
            KnownVersions& known = history.known(d);
            std::size_t at = 0;
            while (at < rest.size()) {
                const std::size_t size
                    = 1 + std::uniform_int_distribution<std::size_t>(0, rest.size() - at - 1)(random);
                KnownVersions batch;
                for (std::size_t k = at; k < at + size; ++k)
                    batch.learn(rest[k]);
                if (at > 0 && random() % 3 == 0)
                    batch.learn(rest[at - 1]);
                known.learn(batch);
                at += size;
            }
            const Holding holding = merge(known);
            EXPECT_EQ(holding, wanted) << "device " << d << " holds " << history.describe(holding)
                                       << ", the rule asks " << history.describe(wanted);
            // Each held version once: a version typed again is a version of
            // its own, whatever its title.
            std::set<VersionId> once(holding.copies.begin(), holding.copies.end());
            if (holding.record)
                once.insert(*holding.record);
            EXPECT_EQ(once.size(), holding.copies.size() + (holding.record ? 1u : 0u));
        }
    }
    std::printf("[ property ] %d histories:", sequences);
    for (const auto& [devices, count] : byDevices)
        std::printf(" %d of %d devices", count, devices);
    std::printf("\n");
}

// The steps that take a device's rows from what it held to what it holds
// end in what it holds, each row changed once; what stays is kept.
TEST(VersionMergeTest, RowStepsTakeTheRowsFromOneHoldingToTheNext)
{
    for (unsigned seed = 1; seed <= static_cast<unsigned>(sequenceCount(400)); ++seed) {
        std::string story;
        History history = randomHistory(seed, story);
        SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + story);
        const Holding before = merge(history.known(0));
        KnownVersions all = history.known(0);
        for (int d = 1; d < history.devices(); ++d)
            all.learn(history.known(d));
        const Holding after = merge(all);
        // The rows as a map: none for the record row, a version for a copy.
        std::map<std::optional<VersionId>, VersionId> rows;
        if (before.record)
            rows[std::nullopt] = *before.record;
        for (const VersionId& copy : before.copies)
            rows[copy] = copy;
        std::set<std::optional<VersionId>> changed;
        for (const RowStep& step : rowSteps(before, after)) {
            EXPECT_TRUE(changed.insert(step.copyOf).second) << "a row changed twice";
            const bool there = rows.count(step.copyOf) != 0;
            switch (step.change) {
            case RowChange::Keep:
                ASSERT_TRUE(there);
                EXPECT_EQ(rows[step.copyOf], step.holds);
                break;
            case RowChange::TakeVersion:
                ASSERT_TRUE(there && !step.copyOf);
                EXPECT_NE(rows[step.copyOf], step.holds);
                rows[step.copyOf] = *step.holds;
                break;
            case RowChange::Restore:
            case RowChange::AddCopy:
                ASSERT_FALSE(there);
                rows[step.copyOf] = *step.holds;
                break;
            case RowChange::Remove:
            case RowChange::RemoveCopy:
                ASSERT_TRUE(there);
                rows.erase(step.copyOf);
                break;
            }
        }
        std::map<std::optional<VersionId>, VersionId> wanted;
        if (after.record)
            wanted[std::nullopt] = *after.record;
        for (const VersionId& copy : after.copies)
            wanted[copy] = copy;
        EXPECT_EQ(rows, wanted);
    }
}

// What once went wrong between devices, as the merge settles it on every
// device and in every order: the titles are chosen so that it is known
// which version is the record (the later save, or the higher nonce).
TEST(VersionMergeTest, EditsBesideDeletionsRevertsAndCopiesSettleAsTheRuleAsks)
{
    struct Case {
        const char* name;
        int devices;
        // Builds the history; the versions every device ends knowing.
        std::function<void(History&)> build;
        const char* record;
        std::vector<std::string> copies;
    };
    const std::vector<Case> cases = {
        { "an edit made after a deletion, on a device that had not seen it, outlives it", 2,
            [](History& h) {
                const VersionId y = h.save(0, {}, "Y", 1);
                h.pass(0, 1);
                h.save(1, { y }, "", 2, true);
                h.save(0, { y }, "Y edited", 3);
            },
            "Y edited", {} },
        { "a deletion after an edit it saw removes the record", 2,
            [](History& h) {
                const VersionId y = h.save(0, {}, "Y", 1);
                const VersionId edited = h.save(0, { y }, "Y edited", 3);
                h.pass(0, 1);
                h.save(1, { edited }, "", 2, true);
            },
            nullptr, {} },
        { "one deletion and two edits beside it: the later edit is the record, the other its one copy", 3,
            [](History& h) {
                const VersionId y = h.save(0, {}, "Y", 1);
                h.pass(0, 1);
                h.pass(0, 2);
                h.save(0, { y }, "", 5, true);
                h.save(1, { y }, "Y on 2", 7);
                h.save(2, { y }, "Y on 3", 6);
            },
            "Y on 2", { "Y on 3" } },
        { "a revert to a title held before is a version of its own, not the old one", 2,
            [](History& h) {
                const VersionId a = h.save(0, {}, "A", 1);
                const VersionId b = h.save(0, { a }, "B", 2);
                h.pass(0, 1);
                h.save(0, { b }, "C", 3);
                h.save(1, { b }, "A", 4);
            },
            "A", { "C" } },
        { "a revert saved after the edit it undoes is the record alone", 2,
            [](History& h) {
                const VersionId a = h.save(0, {}, "A", 1);
                const VersionId b = h.save(0, { a }, "B", 2);
                h.pass(0, 1);
                h.save(1, { b }, "A", 3);
            },
            "A", {} },
        // The edit of the copy is the latest save: it is the record now.
        { "a copy edited on one device and deleted on another comes back edited", 3,
            [](History& h) {
                const VersionId x = h.save(0, {}, "X", 1);
                h.pass(0, 1);
                const VersionId left = h.save(0, { x }, "left", 9);
                const VersionId right = h.save(1, { x }, "right", 2);
                h.pass(0, 1);
                h.pass(1, 0);
                h.pass(0, 2);
                (void)left;
                h.save(0, { right }, "", 3, true);
                h.save(2, { right }, "right again", 4);
            },
            "right again", { "left" } },
        { "the copy's text typed into the record and the copy deleted leaves the record alone everywhere", 2,
            [](History& h) {
                const VersionId x = h.save(0, {}, "X", 1);
                h.pass(0, 1);
                const VersionId left = h.save(0, { x }, "left", 9);
                const VersionId right = h.save(1, { x }, "right", 2);
                h.pass(0, 1);
                h.pass(1, 0);
                h.save(1, { left }, "right", 3);
                h.save(1, { right }, "", 4, true);
            },
            "right", {} },
        { "three devices editing one record keep one record and two copies, each once", 3,
            [](History& h) {
                const VersionId y = h.save(0, {}, "Y", 1);
                h.pass(0, 1);
                h.pass(0, 2);
                h.save(0, { y }, "one", 4);
                h.save(1, { y }, "two", 5);
                h.save(2, { y }, "three", 3);
            },
            "two", { "three", "one" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        History history(c.devices);
        c.build(history);
        // Every device meets the others' versions in each order of devices.
        std::vector<int> order(static_cast<std::size_t>(c.devices));
        for (int d = 0; d < c.devices; ++d)
            order[static_cast<std::size_t>(d)] = d;
        std::vector<Holding> outcomes;
        do {
            KnownVersions known;
            for (int d : order)
                known.learn(history.known(d));
            outcomes.push_back(merge(known));
        } while (std::next_permutation(order.begin(), order.end()));
        for (const Holding& holding : outcomes)
            EXPECT_EQ(holding, outcomes.front());
        const Holding& holding = outcomes.front();
        if (c.record) {
            ASSERT_TRUE(holding.record) << history.describe(holding);
            EXPECT_EQ(history.saved().at(*holding.record).title, c.record) << history.describe(holding);
        } else {
            EXPECT_FALSE(holding.record) << history.describe(holding);
        }
        std::vector<std::string> copies;
        for (const VersionId& copy : holding.copies)
            copies.push_back(history.saved().at(copy).title);
        std::vector<std::string> wanted = c.copies;
        std::sort(copies.begin(), copies.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(copies, wanted) << history.describe(holding);
    }
}

// A copy's uuid is made from the record's uuid and the copied version's id:
// the same on every device, another for each version, and never made from
// another copy's uuid, however often a copy is edited.
TEST(VersionMergeTest, CopiesAreKeyedByTheRecordAndTheVersion)
{
    const std::string record = "0000002A-0000-4000-8000-000000000001";
    const VersionId first { 2, 7 };
    const VersionId edited { 3, 7 };
    EXPECT_EQ(copyUuidOf(record, first), copyUuidOf(std::string(record), VersionId { 2, 7 }));
    EXPECT_NE(copyUuidOf(record, first), copyUuidOf(record, edited));
    EXPECT_NE(copyUuidOf(record, first), copyUuidOf("0000002A-0000-4000-8000-000000000002", first));
    EXPECT_NE(copyUuidOf(copyUuidOf(record, first), edited), copyUuidOf(record, edited));
    const std::string uuid = copyUuidOf(record, first);
    ASSERT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid[14], '5') << "a name-based uuid";
    EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos) << uuid;
}

// The row steps, one case per change, with the clause each serves.
TEST(VersionMergeTest, RowStepsNameOneChangePerRow)
{
    const VersionId a { 1, 1 }, b { 2, 1 }, c { 2, 2 };
    struct Case {
        const char* name;
        Holding before;
        Holding after;
        std::vector<RowStep> steps;
    };
    const std::vector<Case> cases = {
        { "nothing new", { a, {} }, { a, {} }, { { RowChange::Keep, std::nullopt, a } } },
        { "an edit seen", { a, {} }, { b, {} }, { { RowChange::TakeVersion, std::nullopt, b } } },
        { "a deletion seen", { a, {} }, { std::nullopt, {} }, { { RowChange::Remove, std::nullopt, std::nullopt } } },
        { "an edit beside a deletion", { std::nullopt, {} }, { b, {} },
            { { RowChange::Restore, std::nullopt, b } } },
        { "an edit beside one", { b, {} }, { c, { b } },
            { { RowChange::TakeVersion, std::nullopt, c }, { RowChange::AddCopy, b, b } } },
        { "a copy deleted elsewhere", { c, { b } }, { c, {} },
            { { RowChange::Keep, std::nullopt, c }, { RowChange::RemoveCopy, b, std::nullopt } } },
        { "the record deleted, its copy stays the record", { c, { b } }, { b, {} },
            { { RowChange::TakeVersion, std::nullopt, b }, { RowChange::RemoveCopy, b, std::nullopt } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rowSteps(c.before, c.after), c.steps);
        for (const RowStep& step : rowSteps(c.before, c.after))
            EXPECT_STRNE(nameOfChange(step.change), "?");
    }
}

// A version travels in fields no record declares: appended to a record's
// message it comes back whole, and the message's reader still reads the
// record as it was.
TEST(VersionMergeTest, AVersionTravelsInFieldsTheRecordsReaderSkips)
{
    ProtoNote_Builder builder;
    builder.setPid(1).setCreated(0).setModified(0).setTitle("买菜");
    const auto note = builder.build();
    ASSERT_TRUE(note.ok());
    const std::vector<std::uint8_t> bytes = note->data();
    const std::string plain(bytes.begin(), bytes.end());
    EXPECT_FALSE(versionOfMessage(plain)) << "a message of an older build carries none";
    EXPECT_EQ(withoutVersion(plain), plain);
    EXPECT_EQ(withoutVersion("\xff"), "\xff") << "bytes that cannot be walked are left as they are";
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::string story;
        History history = randomHistory(seed, story);
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const auto& [id, version] : history.all()) {
            std::string message = plain;
            appendVersion(message, version);
            const std::optional<Version> back = versionOfMessage(message);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->id, version.id);
            EXPECT_EQ(back->history, version.history);
            auto read = ProtoNote::parseFromData(
                std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()));
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read->title(), "买菜");
            // Taken off again, the message is the record's alone: the same
            // bytes whatever version carried them.
            EXPECT_EQ(withoutVersion(message), plain);
            // Cut short inside the fields: no version, never a wrong one.
            EXPECT_FALSE(versionOfMessage(std::string_view(message).substr(0, message.size() - 3)));
        }
    }
}

}
}
