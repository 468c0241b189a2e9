#include "platform/kits/EventKit.h"

#include "platform/foundation/AwaitedMoments.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/CalendarWalker.h"
#include "platform/kits/EventKitFiles.h"
#include "platform/kits/ICalendarFiles.h"
#include "platform/kits/ReaderProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <iterator>
#include <libical/ical.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>

namespace daymark {

using icalfiles::calendarText;
using icalfiles::Component;
using icalfiles::isFloating;
using icalfiles::parseCalendar;
using icalfiles::textOr;
using icalfiles::TimeBase;
using icalfiles::timeBaseOf;
using icalfiles::TimeBases;
using icalfiles::wallTime;

namespace {

constexpr const char* kErrorDomain = "EKErrorDomain";

std::string xProperty(icalcomponent* component, const char* name)
{
    for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
        const char* xName = icalproperty_get_x_name(p);
        const char* value = icalproperty_get_x(p);
        if (xName && value && caseInsensitiveCompare(xName, name) == NSOrderedSame)
            return value;
    }
    return {};
}

std::optional<EKColor> colorFromHex(std::string text)
{
    text = stringByTrimmingWhitespace(text);
    if (text.size() < 7 || text[0] != '#')
        return std::nullopt;
    EKColor color;
    double* parts[] = { &color.red, &color.green, &color.blue };
    for (int i = 0; i < 3; ++i) {
        char* end = nullptr;
        std::string digits = text.substr(1 + 2 * i, 2);
        long value = std::strtol(digits.c_str(), &end, 16);
        if (end != digits.c_str() + 2)
            return std::nullopt;
        *parts[i] = value / 255.0;
    }
    return color;
}

EKCalendarType calendarTypeFrom(const std::string& text)
{
    static const char* names[] = { "local", "caldav", "exchange", "subscription", "birthday" };
    std::string lower = lowercaseString(stringByTrimmingWhitespace(text));
    for (int i = 0; i < 5; ++i) {
        if (lower == names[i] || lower == std::to_string(i))
            return static_cast<EKCalendarType>(i);
    }
    return EKCalendarTypeLocal;
}

EKColor paletteColor(std::size_t position)
{
    static const EKColor palette[] = {
        { 0.20, 0.53, 0.89, 1 },
        { 0.95, 0.36, 0.30, 1 },
        { 0.30, 0.72, 0.38, 1 },
        { 0.98, 0.65, 0.15, 1 },
        { 0.61, 0.40, 0.80, 1 },
        { 0.55, 0.43, 0.33, 1 },
    };
    return palette[position % (sizeof(palette) / sizeof(palette[0]))];
}

void setError(std::optional<NSError>* error, int code, std::string description)
{
    if (error)
        *error = NSError(kErrorDomain, code, std::move(description));
}

}

std::shared_ptr<EKEvent> EKEvent::eventWithEventStore(const EKEventStore& store)
{
    auto event = std::make_shared<EKEvent>();
    event->calendar = store.defaultCalendarForNewEvents();
    return event;
}

EKEventStore::EKEventStore()
    : EKEventStore(World::current())
{
}

EKEventStore::EKEventStore(World& world)
    : m_source(world.service<CalendarSource>())
{
}

namespace {

// What the listing knows of a file the reader has not read yet: the
// calendar's own lines before its first component, from the top of the
// file only (a calendar's name and colour come first).
constexpr std::size_t kTopBytes = 64 << 10;

std::string headerOfTop(const std::string& text)
{
    std::string_view top(text.data(), std::min(text.size(), kTopBytes));
    std::size_t at = 0;
    bool inCalendar = false;
    while (at < top.size()) {
        std::size_t end = top.find('\n', at);
        if (end == std::string_view::npos)
            end = top.size();
        std::string_view line = top.substr(at, end - at);
        if (line.size() >= 6 && caseInsensitiveCompare(std::string(line.substr(0, 6)), "BEGIN:") == NSOrderedSame) {
            if (inCalendar)
                break;
            inCalendar = true;
        }
        at = end + 1;
    }
    std::string head(top.substr(0, std::min(at, top.size())));
    if (!inCalendar)
        return {};
    head += "END:VCALENDAR\r\n";
    return icalfiles::scanCalendar(head).header;
}

// What the readers found in the calendars' files (a calendar's own lines
// and how its file read), by the file's name and stamp, for every store of
// the world: a store made anew (the import screen's, at each opening) lists
// a file that a reader has read before, unchanged since, without starting
// a reader or waiting for one.
template<class Found>
class FindingsByStamp {
public:
    explicit FindingsByStamp(World&) { }
    void keep(const std::string& name, const std::string& identity, const Found& found)
    {
        std::lock_guard lock(m_mutex);
        m_kept[name] = { identity, found };
    }
    std::optional<Found> find(const std::string& name, const std::string& identity) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_kept.find(name);
        if (it == m_kept.end() || it->second.first != identity)
            return std::nullopt;
        return it->second.second;
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::pair<std::string, Found>> m_kept;
};

// Where the walks of a file that a budget cut are remembered, so that no
// later start walks them again until it changes: the file's stamp, then
// "zones/" when its zones' rules took more than their budget, then the
// places of the events whose rules no query gets through.
std::string unwalkableKey(const std::string& name)
{
    return "unwalkable_calendar_file:" + name;
}

struct CutWalks {
    bool zones { false };
    std::vector<std::uint32_t> events;
};

constexpr std::string_view kZonesCutMark = "zones/";

void rememberCutWalks(const std::string& name, const std::string& identity, const CutWalks& cut)
{
    std::string list;
    for (std::uint32_t i : cut.events)
        list += (list.empty() ? "" : ",") + std::to_string(i);
    NSUserDefaults::standardUserDefaults().setObject(
        Value(identity + "/" + (cut.zones ? std::string(kZonesCutMark) : std::string()) + list), unwalkableKey(name));
}

// What was remembered of the file as it is now; a mark of another stamp
// goes.
CutWalks rememberedCutWalks(const std::string& name, const std::string& identity)
{
    CutWalks cut;
    auto mark = NSUserDefaults::standardUserDefaults().stringForKey(unwalkableKey(name));
    if (!mark)
        return cut;
    const std::string prefix = identity + "/";
    if (!mark->starts_with(prefix)) {
        NSUserDefaults::standardUserDefaults().removeObjectForKey(unwalkableKey(name));
        return cut;
    }
    std::string_view list = std::string_view(*mark).substr(prefix.size());
    if (list.starts_with(kZonesCutMark)) {
        cut.zones = true;
        list.remove_prefix(kZonesCutMark.size());
    }
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        cut.events.push_back(std::uint32_t(std::strtoul(std::string(list.substr(0, comma)).c_str(), nullptr, 10)));
        list.remove_prefix(std::min(list.size(), comma + 1));
    }
    return cut;
}

// Where a file the reader could not read within its bounds is remembered,
// so that no later start reads it again until it changes.
std::string unreadableKey(const std::string& name)
{
    return "unreadable_calendar_file:" + name;
}

// A query of a walker waited for on this thread, as long as the walker
// takes within its bounds; none when it did not answer. The walker is not
// held while it walks: its file's end ends it (and answers the query as not
// run).
std::optional<WalkAnswer> askWalker(const std::weak_ptr<CalendarWalker>& walker, WalkQuery query)
{
    // A checked build's steps are several times dearer.
    if (readerSanitizedBuild())
        query.budget *= 4;
    struct Pending {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<CalendarWalker::Result> result;
    };
    auto pending = std::make_shared<Pending>();
    auto held = walker.lock();
    if (!held)
        return std::nullopt;
    held->ask(query, [pending](CalendarWalker::Result result) {
        {
            std::lock_guard lock(pending->mutex);
            pending->result = std::move(result);
        }
        pending->changed.notify_all();
    });
    held.reset();
    std::unique_lock lock(pending->mutex);
    pending->changed.wait(lock, [&pending] { return pending->result.has_value(); });
    if (pending->result->outcome != CalendarWalker::Outcome::Answered || pending->result->answer->cutAt)
        return std::nullopt;
    return std::move(*pending->result->answer);
}

// Where the rules are walked apart, the series' ends of the entries are
// asked of the walker when first wanted (an import asks for them with its
// query; anything else that wants one asks here): none is walked in this
// process.
void endsFromWalker(const std::vector<EventKitFiles::Entry>& entries, const std::shared_ptr<CalendarWalker>& walker)
{
    const std::weak_ptr<CalendarWalker> weak = walker;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EventKitFiles::eachEnd(entries[i], [&weak, i](const std::shared_ptr<EKSeriesEnd>& end, std::uint32_t which) {
            end->apart = [weak, entry = std::uint32_t(i), which](EKSeriesEnd& self) {
                WalkQuery query;
                query.endsOf = { entry };
                query.budget = EKPredicate::kViewWalkBudget;
                auto answer = askWalker(weak, std::move(query));
                if (!answer)
                    return;
                for (const auto& e : answer->ends) {
                    if (e.entry == entry && e.which == which) {
                        self.settle(
                            e.last ? std::optional(NSDate::dateWithTimeIntervalSince1970(*e.last)) : std::nullopt);
                    }
                }
            };
        });
    }
}

}

// A file's parse, kept while its text stays as it is. Until the reader
// (a process apart, ReaderProcess.h) has read the file, only the calendar's
// own lines at the top of the file are known (the listing needs no more);
// the reader hands back the scan's findings, the calendars' texts, the
// calendar's properties, its zones as lists of their changes (their rules
// walked by the reader) and each event's entry as it read it, which are
// taken here as they come, never on a view's thread: nothing of the file
// is parsed, nor any of its rules walked, here. libical's components are
// not safe to read from two threads at once (iterators and zone caches
// live in them): `use` is held while the root or the events are looked at.
struct EKEventStore::ParsedFile {
    // Where the text is read from, on the worker (or a save's thread), and
    // the stamp it was listed with: a file marked unreadable stays so
    // until its stamp changes.
    const CalendarSource* source { nullptr };
    CalendarStamp stamp;
    // A mark of the file from before files were known by their stamps (its
    // size and the hash of its text): checked against the text once it is
    // read, off the views' threads.
    std::string markByText;
    // The header of the file's top lines: what the listing shows until
    // the reader is done.
    std::string topHeader;
    // What the reader found, set before findingsKnown (by this file's
    // reader, or by an earlier one's of the same stamp) and not changed
    // after.
    struct Found {
        std::string header;
        icalfiles::FileDamage damage { icalfiles::FileDamage::None };
        std::size_t lostEvents { 0 };
        std::size_t calendarCount { 0 };
        std::vector<std::string> droppedZones;
        // A zone's rules took the reader more than their budget: the
        // zone's changes after where it got to are not known.
        bool zonesCut { false };
    } found;
    // The calendars' texts as the reader handed them back, for the walkers.
    icalfiles::CalendarScan scan;
    // The file's zones as the reader walked them: a save reads the file's
    // times with them, and walks none of their rules here.
    icalfiles::FileZones zones;
    Component root;
    bool several { false };
    // The calendar the events were read for; null until they are.
    std::shared_ptr<EKCalendar> calendar;
    std::vector<EventKitFiles::Entry> entries;
    std::mutex use;
    // A read on the worker: asked for, done, and whether a query gave up
    // waiting for it (it then tells the views).
    std::mutex readMutex;
    std::condition_variable readChanged;
    bool readQueued { false };
    bool read { false };
    bool givenUp { false };
    // The same for the reader alone, as the listing asks.
    bool readerQueued { false };
    bool listingGivenUp { false };
    std::atomic<bool> eventsRead { false };
    // The reader is done with the file, and whether it could not read it
    // within its bounds (then nothing of it is parsed here).
    std::atomic<bool> readApart { false };
    std::atomic<bool> unreadable { false };
    std::atomic<bool> findingsKnown { false };
    ReaderOutcome outcome { ReaderOutcome::Done };
    // Where its events' rules are walked (none when the readers run in
    // this process), and what of the file a budget cut: the walk of its
    // zones (the reader then walks none of their rules again) and the
    // events whose walk a query's budget cut, left out from then on (held
    // under readMutex).
    std::shared_ptr<CalendarWalker> walker;
    bool zonesWalkCut { false };
    std::vector<std::uint32_t> skipped;
    // The events read as the reader handed them back (StreamedEntries),
    // until the events are read; `use` is held.
    std::unique_ptr<StreamedEntries> streamed;

    // The walker goes first: its thread's last answers (which may mark a
    // cut) come while everything here is still whole.
    ~ParsedFile() { walker.reset(); }

    icalfiles::FileZones zonesRead()
    {
        std::lock_guard lock(use);
        return zones;
    }

    // Has the reader read the file, once (its text read whole here, or
    // the one `given` when it has this file's stamp); `use` is held.
    void readByReader(const std::string& name, const CalendarText* given = nullptr);

    // Parses what the reader handed back and reads its events for the
    // calendar, once; `use` is held.
    void readEvents(const std::shared_ptr<EKCalendar>& forCalendar)
    {
        if (calendar)
            return;
        readByReader(forCalendar->calendarIdentifier);
        if (!readApart)
            return;
        calendar = forCalendar;
        if (unreadable)
            return;
        // Read as the reader handed the events back: nothing of the file is
        // parsed here, and a reader that handed back no calendar leaves
        // none. The changes are linked once the walker knows the entries.
        CalendarEntries read;
        if (streamed)
            streamed->finish(calendar, read, ChangesLinked::Later);
        streamed.reset();
        // The walker reads the same events as the program: an entry's
        // place names the same event on both sides. One already reading
        // the file (readByReader) is told what the program read, before
        // anything is asked of it.
        if (!readersInProcess()) {
            if (!walker)
                walker = std::make_shared<CalendarWalker>();
            walker->hand(scan, read.zones, entriesDigest(read.entries));
        }
        // Whether a series still has the slot of a change older than it
        // is the walker's to work out (it walks the series' rule): asked
        // once, when a change needs it, here on the worker. A walker that
        // cannot tell keeps the change, as a walk cut short does.
        std::optional<std::vector<std::uint32_t>> stale;
        const std::function<bool(std::uint32_t)> staleApart = [this, &stale](std::uint32_t change) {
            if (!stale) {
                WalkQuery query;
                query.staleChanges = true;
                query.budget = EKPredicate::kViewWalkBudget;
                auto answer = askWalker(walker, std::move(query));
                stale = answer ? std::move(answer->stale) : std::vector<std::uint32_t> {};
            }
            return std::binary_search(stale->begin(), stale->end(), change);
        };
        linkCalendarChanges(read, walker ? &staleApart : nullptr);
        std::vector<std::string>().swap(scan.calendars);
        root = std::move(read.root);
        several = read.several;
        entries = std::move(read.entries);
        if (walker)
            endsFromWalker(entries, walker);
        if (!root)
            return;
        eventsRead = true;
    }

    // The walk of a query over the events, waited for up to `deadline`
    // (the world's clock; negative: however long it takes within its
    // budget); none when it was not answered by then (the views are told
    // once it is).
    std::optional<WalkAnswer> walk(WalkQuery query, double deadline, const std::string& name);
    // Leaves out from now on the event whose walk a budget cut; and, after
    // a reading whose zones' walk the budget cut, walks them no more.
    void markCut(std::uint32_t entry, const std::string& name);
    void markZonesCut(const std::string& name);
};

void EKEventStore::ParsedFile::readByReader(const std::string& name, const CalendarText* given)
{
    if (readApart)
        return;
    // The reader reads the file itself, through its descriptor: this
    // program holds none of it but what the reader hands back. A text
    // already read (a save's) is handed over as it is.
    const bool held = given && given->stamp == stamp;
    std::optional<OpenCalendarFile> opened;
    if (!held) {
        // A quit reads nothing more: the reader would not start anyway.
        if (currentWorldIsEnding())
            return;
        opened = source ? source->open(name) : std::nullopt;
        // Gone meanwhile: no finding about it; the next listing drops it.
        if (!opened)
            return;
    }
    const CalendarStamp& readStamp = held ? given->stamp : opened->stamp();
    if (!markByText.empty()) {
        // Marked before by its text: only the text can tell (a file of the
        // mark's size, which the reader's bound allows).
        std::optional<CalendarText> marked;
        if (!held)
            marked = source->read(name);
        const CalendarText* text = held ? given : marked ? &*marked : nullptr;
        if (text && textIdentity(text->text) == markByText) {
            // The mark now names the stamp, and the reader is not started
            // on it again.
            unreadable = true;
            NSUserDefaults::standardUserDefaults().setObject(
                Value(std::to_string(int(outcome)) + "/" + readStamp.identity), unreadableKey(name));
            readApart = true;
            return;
        }
    }
    const std::uint64_t size = held ? given->text.size() : readStamp.size;
    // The calendars' texts as the reader's scan kept them, for the walkers
    // to read.
    icalfiles::CalendarScan from;
    Found findings;
    // The events' entries are taken as they come, beside the reader; their
    // rules shared as they would be read whole.
    auto placeholder = std::make_shared<EKCalendar>();
    placeholder->calendarIdentifier = name;
    auto stream = std::make_unique<StreamedEntries>(placeholder);
    const SharedRules rules;
    // The walker of the file's rules takes the reader's records as they
    // come, as this side does: the views' first query of it waits for one
    // reading, and nothing is parsed twice.
    if (!held && !readersInProcess() && size <= largestReadableFile(defaultReaderBounds()))
        walker = std::make_shared<CalendarWalker>(true);
    bool zonesKnownCut = false;
    {
        std::lock_guard lock(readMutex);
        zonesKnownCut = zonesWalkCut;
    }
    ReaderOutcome read = readApartEach(zonesKnownCut ? kCalendarZonesUnwalkedKind : "ics",
        held ? ReaderInput(given->text) : ReaderInput::file(opened->fd()),
        [&](std::string_view record) {
            if (record.empty())
                return;
            std::string_view body = record.substr(1);
            if (record[0] == 'M') {
                std::vector<std::string> fields;
                std::string_view field;
                while (takeRecord(body, field))
                    fields.emplace_back(field);
                if (fields.size() < 5)
                    return;
                findings.damage = icalfiles::FileDamage(std::atoi(fields[0].c_str()));
                findings.lostEvents = std::size_t(std::strtoull(fields[1].c_str(), nullptr, 10));
                findings.calendarCount = std::size_t(std::strtoull(fields[2].c_str(), nullptr, 10));
                from.reason = std::move(fields[3]);
                findings.header = std::move(fields[4]);
                findings.droppedZones.assign(
                    std::make_move_iterator(fields.begin() + 5), std::make_move_iterator(fields.end()));
            } else if (record[0] == 'T') {
                from.calendars.emplace_back(body);
            }
            stream->take(record);
            if (walker)
                walker->feed(record);
        },
        defaultReaderBounds(),
        [&] {
            // A reader ended from outside is started again: what it handed
            // back goes.
            from = {};
            findings = {};
            stream = std::make_unique<StreamedEntries>(placeholder);
            if (walker)
                walker->endFeed(false);
        });
    if (walker)
        walker->endFeed(read == ReaderOutcome::Done);
    // A reader that could not start, or was ended for the quit, is no
    // finding about the file: it is read again when next asked.
    if (read == ReaderOutcome::NotRun) {
        walker.reset();
        return;
    }
    // An answer no reader gives (an entry that does not decode) says the
    // reader went wrong on this file: it is read no further.
    if (read == ReaderOutcome::Done && stream->faulty()) {
        NSLog("device calendars: the reader of %s handed back what no reader hands back", name.c_str());
        read = ReaderOutcome::Crashed;
    }
    outcome = read;
    if (read != ReaderOutcome::Done) {
        walker.reset();
        // Nothing of it is parsed here: what the reader did not get through
        // within its bounds, this program would not either.
        unreadable = true;
        NSUserDefaults::standardUserDefaults().setObject(
            Value(std::to_string(int(read)) + "/" + readStamp.identity), unreadableKey(name));
        readApart = true;
        return;
    }
    if (stream->zonesCut() && !zonesKnownCut)
        markZonesCut(name);
    if (!findingsKnown) {
        findings.zonesCut = stream->zonesCut() || zonesKnownCut;
        found = std::move(findings);
        World::current().service<FindingsByStamp<Found>>().keep(name, readStamp.identity, found);
        findingsKnown = true;
    }
    if (found.damage != icalfiles::FileDamage::None) {
        NSLog("device calendars: a file of %llu bytes is not read whole: %s; %zu events in it are not read",
            static_cast<unsigned long long>(size), from.reason.c_str(), found.lostEvents);
    }
    scan = std::move(from);
    zones = stream->zones();
    streamed = std::move(stream);
    readApart = true;
}

namespace {

// How many times a query walks a calendar again without the events whose
// walk a budget cut: a view's query once more (the views read again when
// told), a query that waits for its answer a few times.
constexpr int kWalkAttempts = 8;

}

std::optional<WalkAnswer> EKEventStore::ParsedFile::walk(WalkQuery query, double deadline, const std::string& name)
{
    // A checked build's steps are several times dearer.
    if (readerSanitizedBuild())
        query.budget *= 4;
    const Clock& clock = World::current().clock();
    // A walk cut by its budget leaves its event out and is asked again
    // without it, as long as the caller waits.
    for (int attempt = 0;; ++attempt) {
        {
            std::lock_guard lock(readMutex);
            query.skipped = skipped;
        }
        if (!walker) {
            // The readers run in this process (the fuzz harness): so does
            // the walk, within its budget.
            WalkAnswer answer;
            {
                std::lock_guard lock(use);
                answerWalk(entries, query, answer);
            }
            if (answer.cutAt && attempt < kWalkAttempts) {
                markCut(*answer.cutAt, name);
                continue;
            }
            return answer;
        }
        struct Pending {
            std::mutex mutex;
            std::condition_variable changed;
            std::optional<CalendarWalker::Result> result;
            bool givenUp { false };
        };
        auto pending = std::make_shared<Pending>();
        // The walker's thread calls back; this file and its walker outlive
        // it (the walker's end answers what is left as not run).
        walker->ask(query, [this, pending, name](CalendarWalker::Result result) {
            const auto cut = result.outcome == CalendarWalker::Outcome::Answered && result.answer
                ? result.answer->cutAt
                : result.cutAt;
            bool givenUp = false;
            {
                std::lock_guard lock(pending->mutex);
                pending->result = std::move(result);
                givenUp = pending->givenUp;
            }
            pending->changed.notify_all();
            if (givenUp) {
                // The query that asked no longer waits: the event whose
                // walk the budget cut is left out here, or every later
                // query would spend the budget on it again.
                if (cut)
                    markCut(*cut, name);
                dispatchMainAsync(
                    [] { NSNotificationCenter::defaultCenter().postNotificationName(EKEventStoreChangedNotification); });
            }
        });
        CalendarWalker::Result result;
        {
            std::optional<WaitingForMoment> waiting;
            if (deadline >= 0)
                waiting.emplace(clock, deadline);
            std::unique_lock lock(pending->mutex);
            while (!pending->result) {
                if (deadline >= 0 && !(clock.now() < deadline)) {
                    pending->givenUp = true;
                    NSLog("device calendars: the rules of %s are still being walked; the views show them once they are",
                        name.c_str());
                    return std::nullopt;
                }
                // The clock may be a test's, moved by hand.
                pending->changed.wait_for(lock, std::chrono::milliseconds(20));
            }
            result = std::move(*pending->result);
        }
        const auto cut = result.outcome == CalendarWalker::Outcome::Answered ? result.answer->cutAt : result.cutAt;
        if (result.outcome == CalendarWalker::Outcome::NotRun)
            return WalkAnswer {};
        if (cut)
            markCut(*cut, name);
        const bool again = (cut || result.outcome == CalendarWalker::Outcome::Ended)
            && attempt < (deadline < 0 ? kWalkAttempts : 1) && (deadline < 0 || clock.now() < deadline);
        if (again)
            continue;
        if (cut || result.outcome == CalendarWalker::Outcome::Ended) {
            // What this answer lacks, the views get once they read again.
            dispatchMainAsync(
                [] { NSNotificationCenter::defaultCenter().postNotificationName(EKEventStoreChangedNotification); });
        }
        if (result.outcome != CalendarWalker::Outcome::Answered)
            return WalkAnswer {};
        return std::move(*result.answer);
    }
}

void EKEventStore::ParsedFile::markCut(std::uint32_t entry, const std::string& name)
{
    CutWalks cut;
    {
        std::lock_guard lock(readMutex);
        if (std::find(skipped.begin(), skipped.end(), entry) != skipped.end())
            return;
        skipped.push_back(entry);
        std::sort(skipped.begin(), skipped.end());
        cut = { zonesWalkCut, skipped };
    }
    NSLog("device calendars: an event of %s has rules that a walk cannot get through within its budget; it is left "
          "out while the file stays as it is",
        name.c_str());
    // Remembered with the file's stamp: a later start leaves the event out
    // at once rather than spending the budget on it again.
    rememberCutWalks(name, stamp.identity, cut);
}

void EKEventStore::ParsedFile::markZonesCut(const std::string& name)
{
    CutWalks cut;
    {
        std::lock_guard lock(readMutex);
        if (zonesWalkCut)
            return;
        zonesWalkCut = true;
        cut = { zonesWalkCut, skipped };
    }
    NSLog("device calendars: the zones of %s have rules that a walk cannot get through within its budget; they are "
          "not walked again while the file stays as it is",
        name.c_str());
    rememberCutWalks(name, stamp.identity, cut);
}

namespace {

EKCalendarDamage calendarDamageOf(icalfiles::FileDamage damage)
{
    switch (damage) {
    case icalfiles::FileDamage::None:
        return EKCalendarDamage::None;
    case icalfiles::FileDamage::Unclosed:
        return EKCalendarDamage::Unclosed;
    case icalfiles::FileDamage::NulByte:
        return EKCalendarDamage::NulByte;
    case icalfiles::FileDamage::Nesting:
        return EKCalendarDamage::Nesting;
    case icalfiles::FileDamage::Bounds:
        return EKCalendarDamage::TooLarge;
    case icalfiles::FileDamage::ZoneRule:
        return EKCalendarDamage::ZoneRule;
    case icalfiles::FileDamage::NoStart:
        return EKCalendarDamage::NoStart;
    case icalfiles::FileDamage::NotACalendar:
        return EKCalendarDamage::NotACalendar;
    case icalfiles::FileDamage::StrayEnd:
        return EKCalendarDamage::StrayEnd;
    }
    return EKCalendarDamage::None;
}

}

std::shared_ptr<EKCalendar> EKEventStore::calendarFor(const CalendarEntry& file, std::size_t position) const
{
    const std::string& identifier = file.name;
    const bool writable = file.writable;
    auto& calendar = m_calendars[identifier];
    auto& read = m_calendarReads[identifier];
    // Callers keep these objects and read them on their own threads (the
    // views' loaders form visibility keys from title and type): a calendar
    // whose file is as it was last time is neither scanned again nor
    // written to.
    // The list needs only the calendar's own lines: the file's events are
    // read (apart) when a query asks for them, and until then the lines at
    // the top of the file stand for what the reader finds.
    auto scanned = scannedText(identifier, file.stamp);
    const bool unreadable = scanned->readApart && scanned->unreadable;
    // What a reader found, of this store's or of an earlier one's.
    const bool known = !unreadable && scanned->findingsKnown;
    const bool readApart = unreadable || known;
    std::size_t unwalked = 0;
    {
        std::lock_guard lock(scanned->readMutex);
        unwalked = scanned->skipped.size();
    }
    if (calendar && read.position == position && read.writable == writable && read.readApart == readApart
        && read.identity == file.stamp.identity && read.unwalked == unwalked)
        return calendar;
    EKCalendar fresh;
    fresh.calendarIdentifier = identifier;
    fresh.title = stringByDeletingPathExtension(identifier);
    fresh.type = EKCalendarTypeLocal;
    fresh.color = paletteColor(position);
    const auto& found = scanned->found;
    const std::string& headerText = known ? found.header : scanned->topHeader;
    if (!headerText.empty()) {
        Component header(icalfiles::parseText(headerText));
        if (header) {
            std::string name = xProperty(header.get(), "X-WR-CALNAME");
            if (!stringByTrimmingWhitespace(name).empty())
                fresh.title = name;
            fresh.type = calendarTypeFrom(xProperty(header.get(), "X-DAYMARK-CALENDAR-TYPE"));
            for (const char* key : { "X-DAYMARK-CALENDAR-COLOR", "X-APPLE-CALENDAR-COLOR" }) {
                if (auto color = colorFromHex(xProperty(header.get(), key))) {
                    fresh.color = *color;
                    break;
                }
            }
        }
    }
    bool readsWhole = true;
    if (unreadable) {
        // Not read within the reader's bounds: none of its events are
        // shown, and it is never written over.
        fresh.damage = scanned->outcome == ReaderOutcome::TooLarge ? EKCalendarDamage::TooLarge
            : scanned->outcome == ReaderOutcome::Crashed          ? EKCalendarDamage::ReadFailed
                                                                   : EKCalendarDamage::TimedOut;
        fresh.unread = true;
        readsWhole = false;
    } else if (known) {
        fresh.damage = calendarDamageOf(found.damage);
        fresh.unreadEventCount = found.lostEvents;
        for (const std::string& name : found.droppedZones) {
            auto zone = name.empty() ? std::nullopt : icalfiles::zoneWithoutDefinition(name);
            fresh.droppedZones.push_back({ name, zone ? std::optional(zone->name()) : std::nullopt });
        }
        // A zone whose changes are known only so far makes the file's
        // times after that unknown: it says so, and is not written over.
        if (found.zonesCut && fresh.damage == EKCalendarDamage::None)
            fresh.damage = calendarDamageOf(icalfiles::FileDamage::ZoneRule);
        readsWhole = found.damage == icalfiles::FileDamage::None && found.calendarCount < 2 && !found.zonesCut;
        // Events whose rules no walk gets through in its budget are not
        // shown: the file is not read whole.
        if (unwalked > 0) {
            if (fresh.damage == EKCalendarDamage::None)
                fresh.damage = EKCalendarDamage::RulesTooCostly;
            fresh.unreadEventCount += unwalked;
            readsWhole = false;
        }
    }
    // A file that did not read whole is never written over, nor is one of
    // several calendars written back as one.
    fresh.allowsContentModifications = writable && readsWhole && fresh.type != EKCalendarTypeSubscription
        && fresh.type != EKCalendarTypeBirthday;
    read = { file.stamp.identity, position, writable, readApart, unwalked };
    if (!calendar) {
        calendar = std::make_shared<EKCalendar>(std::move(fresh));
        return calendar;
    }
    // A changed file: only what changed is written.
    if (calendar->title != fresh.title)
        calendar->title = std::move(fresh.title);
    if (calendar->type != fresh.type)
        calendar->type = fresh.type;
    if (!(calendar->color == fresh.color))
        calendar->color = fresh.color;
    if (calendar->allowsContentModifications != fresh.allowsContentModifications)
        calendar->allowsContentModifications = fresh.allowsContentModifications;
    if (calendar->damage != fresh.damage)
        calendar->damage = fresh.damage;
    if (calendar->unreadEventCount != fresh.unreadEventCount)
        calendar->unreadEventCount = fresh.unreadEventCount;
    if (calendar->unread != fresh.unread)
        calendar->unread = fresh.unread;
    if (calendar->droppedZones != fresh.droppedZones)
        calendar->droppedZones = std::move(fresh.droppedZones);
    return calendar;
}

std::vector<std::shared_ptr<EKCalendar>> EKEventStore::calendars() const
{
    return calendarsOf(m_source.entries(), World::current().clock().now() + kListingPatience);
}

void EKEventStore::readFilesApart(
    const std::vector<CalendarEntry>& files, double deadline, const std::vector<std::string>* only) const
{
    std::vector<std::pair<std::string, std::shared_ptr<ParsedFile>>> pending;
    for (const auto& file : files) {
        if (only && !only->empty() && std::find(only->begin(), only->end(), file.name) == only->end())
            continue;
        auto parsed = scannedText(file.name, file.stamp);
        if (!parsed->readApart && !parsed->findingsKnown)
            pending.emplace_back(file.name, std::move(parsed));
    }
    for (auto& item : pending) {
        const std::string& name = item.first;
        std::shared_ptr<ParsedFile> parsed = item.second;
        if (deadline < 0) {
            // A caller that waits for every file anyway reads it itself
            // rather than behind the worker's queue.
            std::lock_guard use(parsed->use);
            parsed->readByReader(name);
            continue;
        }
        std::lock_guard lock(parsed->readMutex);
        if (parsed->readerQueued)
            continue;
        parsed->readerQueued = true;
        const bool queued = World::current().service<CalendarFileReader>().async([parsed, name] {
            {
                std::lock_guard use(parsed->use);
                parsed->readByReader(name);
            }
            bool givenUp = false;
            {
                std::lock_guard lock(parsed->readMutex);
                givenUp = parsed->listingGivenUp;
                // Not read (no reader could start): asked again next time.
                parsed->readerQueued = false;
            }
            parsed->readChanged.notify_all();
            if (givenUp) {
                dispatchMainAsync(
                    [] { NSNotificationCenter::defaultCenter().postNotificationName(EKEventStoreChangedNotification); });
            }
        });
        if (!queued)
            return;
    }
    // 0: read in the background, not waited for (the calendars a query
    // does not search).
    if (deadline <= 0)
        return;
    const Clock& clock = World::current().clock();
    const WaitingForMoment waiting(clock, deadline);
    for (auto& [name, parsed] : pending) {
        std::unique_lock lock(parsed->readMutex);
        while (!parsed->readApart && parsed->readerQueued) {
            if (!(clock.now() < deadline)) {
                parsed->listingGivenUp = true;
                break;
            }
            // The clock may be a test's, moved by hand.
            parsed->readChanged.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
}

std::vector<std::shared_ptr<EKCalendar>> EKEventStore::calendarsOf(
    const std::vector<CalendarEntry>& files, double deadline) const
{
    readFilesApart(files, deadline);
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<EKCalendar>> result;
    std::set<std::string> present;
    for (std::size_t i = 0; i < files.size(); ++i) {
        result.push_back(calendarFor(files[i], i));
        present.insert(files[i].name);
    }
    std::erase_if(m_calendars, [&](const auto& item) { return !present.count(item.first); });
    std::erase_if(m_calendarReads, [&](const auto& item) { return !present.count(item.first); });
    std::lock_guard parsedLock(m_parsedMutex);
    std::erase_if(m_parsed, [&](const auto& item) { return !present.count(item.first); });
    return result;
}

std::shared_ptr<EKCalendar> EKEventStore::calendarWithIdentifier(const std::string& identifier) const
{
    for (auto& calendar : calendars()) {
        if (calendar->calendarIdentifier == identifier)
            return calendar;
    }
    return nullptr;
}

std::shared_ptr<EKCalendar> EKEventStore::defaultCalendarForNewEvents() const
{
    for (auto& calendar : calendars()) {
        if (calendar->allowsContentModifications)
            return calendar;
    }
    return nullptr;
}

EKPredicate EKEventStore::predicateForEventsWithStartDate(
    NSDate startDate, NSDate endDate, const std::vector<std::shared_ptr<EKCalendar>>& calendars) const
{
    EKPredicate predicate { startDate, endDate, {} };
    for (const auto& calendar : calendars) {
        if (calendar)
            predicate.calendarIdentifiers.push_back(calendar->calendarIdentifier);
    }
    return predicate;
}

std::shared_ptr<EKEventStore::ParsedFile> EKEventStore::scannedText(
    const std::string& identifier, const CalendarStamp& stamp) const
{
    {
        std::lock_guard lock(m_parsedMutex);
        auto it = m_parsed.find(identifier);
        if (it != m_parsed.end() && it->second->stamp == stamp)
            return it->second;
    }
    auto parsed = std::make_shared<ParsedFile>();
    parsed->source = &m_source;
    parsed->stamp = stamp;
    // The caller's thread reads the top alone, however large the file.
    parsed->topHeader = headerOfTop(m_source.top(identifier, kTopBytes));
    // A file the reader could not read stays unread until it changes.
    auto mark = NSUserDefaults::standardUserDefaults().stringForKey(unreadableKey(identifier));
    const std::size_t slash = mark ? mark->find('/') : std::string::npos;
    const std::string marked = slash == std::string::npos ? std::string() : mark->substr(slash + 1);
    if (!marked.empty() && marked == stamp.identity) {
        parsed->unreadable = true;
        parsed->outcome = ReaderOutcome(std::atoi(mark->c_str()));
        parsed->readApart = true;
    } else if (!marked.empty() && std::count(marked.begin(), marked.end(), ':') == 1
        && marked.substr(0, marked.find(':')) == std::to_string(stamp.size)) {
        // Marked by its text's size and hash: only the text can tell, and
        // it is read where the reader would read it.
        parsed->markByText = marked;
        parsed->outcome = ReaderOutcome(std::atoi(mark->c_str()));
    } else if (mark) {
        NSUserDefaults::standardUserDefaults().removeObjectForKey(unreadableKey(identifier));
    }
    if (!parsed->readApart) {
        if (auto found = World::current().service<FindingsByStamp<ParsedFile::Found>>().find(identifier, stamp.identity)) {
            parsed->found = std::move(*found);
            parsed->findingsKnown = true;
        }
    }
    {
        CutWalks cut = rememberedCutWalks(identifier, stamp.identity);
        parsed->zonesWalkCut = cut.zones;
        parsed->skipped = std::move(cut.events);
    }
    std::lock_guard lock(m_parsedMutex);
    m_parsed[identifier] = parsed;
    return parsed;
}

std::shared_ptr<EKEventStore::ParsedFile> EKEventStore::parsedFile(
    const std::shared_ptr<EKCalendar>& calendar, const CalendarStamp& stamp) const
{
    auto parsed = scannedText(calendar->calendarIdentifier, stamp);
    {
        std::lock_guard use(parsed->use);
        if (parsed->calendar && parsed->calendar != calendar) {
            // A calendar that went and came back under its name: its
            // events are read afresh rather than taken from under a reader
            // of the earlier ones.
            std::lock_guard lock(m_parsedMutex);
            if (m_parsed[calendar->calendarIdentifier] == parsed)
                m_parsed.erase(calendar->calendarIdentifier);
        } else {
            parsed->readEvents(calendar);
            return parsed->root ? parsed : nullptr;
        }
    }
    return parsedFile(calendar, stamp);
}

std::shared_ptr<EKEventStore::ParsedFile> EKEventStore::parsedFileWithin(
    const std::shared_ptr<EKCalendar>& calendar, const CalendarStamp& stamp, double deadline, bool wait) const
{
    auto parsed = scannedText(calendar->calendarIdentifier, stamp);
    // Every file, small or large, is read by the reader and parsed on the
    // worker: a small file can hold what takes libical minutes.
    if (parsed->eventsRead || parsed->unreadable)
        return wait ? parsedFile(calendar, stamp) : nullptr;
    {
        std::unique_lock lock(parsed->readMutex);
        if (!parsed->readQueued) {
            parsed->readQueued = true;
            const bool queued = World::current().service<CalendarFileReader>().async([parsed, calendar] {
                {
                    std::lock_guard use(parsed->use);
                    parsed->readEvents(calendar);
                }
                bool givenUp = false;
                {
                    std::lock_guard lock(parsed->readMutex);
                    parsed->read = true;
                    // Not read (no reader could start): asked again next time.
                    parsed->readQueued = parsed->readApart.load();
                    givenUp = parsed->givenUp;
                }
                parsed->readChanged.notify_all();
                if (givenUp) {
                    dispatchMainAsync([] {
                        NSNotificationCenter::defaultCenter().postNotificationName(EKEventStoreChangedNotification);
                    });
                }
            });
            if (!queued)
                return nullptr;
        }
        if (!wait)
            return nullptr;
        const Clock& clock = World::current().clock();
        const WaitingForMoment waiting(clock, deadline);
        while (!parsed->read) {
            if (!(clock.now() < deadline)) {
                parsed->givenUp = true;
                NSLog("device calendars: %s is still being read; the views show it once it is",
                    calendar->calendarIdentifier.c_str());
                return nullptr;
            }
            // The clock may be a test's, moved by hand: it is looked at
            // again now and then.
            parsed->readChanged.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    // Only what the reader has read is parsed, and not here when it could
    // not be read.
    if (!parsed->readApart)
        return nullptr;
    return parsedFile(calendar, stamp);
}

std::vector<std::shared_ptr<EKEvent>> EKEventStore::eventsMatchingPredicate(
    const EKPredicate& predicate, std::size_t* leftOut, std::size_t* cutShort) const
{
    std::vector<std::shared_ptr<EKEvent>> result;
    if (leftOut)
        *leftOut = 0;
    if (cutShort)
        *cutShort = 0;
    if (!(predicate.startDate < predicate.endDate))
        return result;
    const std::size_t limit = std::min(predicate.occurrenceLimit, EKPredicate::kMaximumOccurrences);
    // Once the limit is passed, a view takes the occurrences up to it. A
    // read that counts what it leaves out takes events whole: the one whose
    // occurrences went past the limit is left out, and so are those after
    // it that may have occurrences in the range.
    bool full = false;
    std::size_t notRead = 0;
    // The folder is listed once, by the files' stamps: their texts are
    // read on the worker (or, for a caller that waits for every file, on
    // its own thread), never here for a view.
    const auto files = m_source.entries();
    const double deadline = predicate.patience < 0 ? 0 : World::current().clock().now() + predicate.patience;
    // The calendars searched are read first (apart, up to the patience);
    // the others are listed as they are known.
    readFilesApart(files, predicate.patience < 0 ? -1 : deadline, &predicate.calendarIdentifiers);
    const auto all = calendarsOf(files, 0);
    const auto& wanted = predicate.calendarIdentifiers;
    auto searched = [&wanted](const EKCalendar& calendar) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), calendar.calendarIdentifier) != wanted.end();
    };
    // Every file searched is handed to the worker first, so that each
    // walker starts as soon as its file is parsed rather than once the
    // query has had the calendars before it answered.
    if (predicate.patience >= 0) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (searched(*all[i]))
                (void)parsedFileWithin(all[i], files[i].stamp, deadline, false);
        }
    }
    // One calendar per file, in the files' order.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& calendar = all[i];
        if (!searched(*calendar))
            continue;
        auto parsed = predicate.patience < 0 ? parsedFile(calendar, files[i].stamp)
                                             : parsedFileWithin(calendar, files[i].stamp, deadline);
        if (!parsed)
            continue;
        if (full && !leftOut)
            break;
        // The rules are walked apart: here the occurrences found are only
        // made into events.
        WalkQuery query;
        query.from = predicate.startDate.timeIntervalSince1970();
        query.to = predicate.endDate.timeIntervalSince1970();
        query.limit = full ? 0 : limit - result.size();
        query.full = full;
        query.countLeftOut = leftOut != nullptr;
        query.seriesEnds = predicate.seriesEnds;
        query.budget = predicate.walkBudget;
        auto answer = parsed->walk(std::move(query), predicate.patience < 0 ? -1 : deadline, files[i].name);
        if (!answer)
            continue;
        {
            std::lock_guard use(parsed->use);
            eventsOfWalk(parsed->entries, *answer, result);
        }
        full = answer->full;
        notRead += std::size_t(answer->notRead);
        if (cutShort)
            *cutShort += std::size_t(answer->cutShort);
    }
    if (full) {
        NSLog("device calendars: a query holds more than %zu occurrences; the rest are left out", limit);
        if (leftOut)
            *leftOut = notRead;
    }
    std::stable_sort(
        result.begin(), result.end(), [](const auto& a, const auto& b) { return a->startDate < b->startDate; });
    return result;
}

std::shared_ptr<EKEvent> EKEventStore::eventWithIdentifier(const std::string& identifier) const
{
    auto slash = identifier.find('/');
    if (slash == std::string::npos)
        return nullptr;
    const std::string name = identifier.substr(0, slash);
    const std::string uid = identifier.substr(slash + 1);
    // One calendar per file, in the files' order. A view asks for the
    // event it shows, of a file already read: the wait is for one that
    // changed meanwhile, and is as long as a view's.
    const auto files = m_source.entries();
    const double deadline = World::current().clock().now() + kListingPatience;
    const std::vector<std::string> only { name };
    readFilesApart(files, deadline, &only);
    const auto all = calendarsOf(files, 0);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].name != name)
            continue;
        auto parsed = parsedFileWithin(all[i], files[i].stamp, deadline);
        if (!parsed)
            return nullptr;
        std::lock_guard use(parsed->use);
        for (const auto& entry : parsed->entries) {
            // The caller may change what it is handed.
            if (entry.event->m_uid == uid && !entry.recurrenceId)
                return std::make_shared<EKEvent>(*entry.event);
        }
    }
    return nullptr;
}

// The event's calendar when it takes changes, with its file's text; nullptr
// (and the read-only error) otherwise.
std::shared_ptr<EKCalendar> EKEventStore::writableCalendarOf(
    const EKEvent& event, CalendarText& text, std::optional<NSError>* error) const
{
    const std::string& identifier = event.calendar->calendarIdentifier;
    // A save reads the file whole on its own thread; it writes back only
    // over the text it read (the stamp is checked at the write).
    auto read = m_source.read(identifier);
    const bool found = read.has_value();
    if (found)
        text = std::move(*read);
    // A file is changed here only once the reader has read it whole: what
    // the reader got through in its bounds, the parse here gets through.
    if (found) {
        auto parsed = scannedText(identifier, text.stamp);
        std::lock_guard use(parsed->use);
        parsed->readByReader(identifier, &text);
    }
    // A quit that began meanwhile ended the reader: the change is neither
    // worked out (a whole parse of what may be a large file) nor written
    // while the program closes.
    if (currentWorldIsEnding()) {
        setError(error, EKErrorWriteFailed, "程序正在退出，这次修改没有存储。请重新打开后再存一次。");
        return nullptr;
    }
    auto calendar = found ? calendarWithIdentifier(identifier) : nullptr;
    if (!calendar || !calendar->allowsContentModifications) {
        setError(error, EKErrorCalendarReadOnly, "这个日历是只读的，不能修改。请选择其他日历。");
        return nullptr;
    }
    return calendar;
}

namespace {

// The calendar of a file that is to be changed and written back: only of
// one that reads whole, else null and the read-only error.
Component parseWhole(const std::string& text, std::optional<NSError>* error)
{
    icalfiles::CalendarScan scan;
    Component root = parseCalendar(text, nullptr, &scan);
    if (!scan.readsWhole() || scan.calendars.size() > 1 || !root) {
        setError(error, EKErrorCalendarReadOnly, "这个日历的文件有读不懂的部分，为免丢失其中的内容，没有写入。请在建立它的程序中修复后再试。");
        return nullptr;
    }
    return root;
}

// Writes the changed calendar over the text it was read from; false (and
// the error) when the file changed since, or could not be written.
bool writeBack(CalendarSource& source, const std::string& name, icalcomponent* root, const CalendarStamp& read,
    std::optional<NSError>* error)
{
    if (source.write(name, calendarText(root), &read))
        return true;
    for (const auto& file : source.entries()) {
        if (file.name == name && !(file.stamp == read)) {
            setError(error, EKErrorWriteFailed, "日历刚被其他程序修改过，这次修改没有写入。请重新打开事件后再存一次。");
            return false;
        }
    }
    setError(error, EKErrorWriteFailed, "日历文件无法写入（磁盘可能已满，或文件是只读的）。请腾出存储空间后再存一次。");
    return false;
}

}

bool EKEventStore::saveEvent(const std::shared_ptr<EKEvent>& event, EKSpan span, std::optional<NSError>* error)
{
    if (!event || !event->calendar) {
        setError(error, EKErrorNoCalendar, "事件没有日历。请先选择一个日历。");
        return false;
    }
    if (event->endDate < event->startDate) {
        setError(error, EKErrorDatesInverted, "开始时间必须早于结束时间。请修改时间后再存。");
        return false;
    }
    CalendarText read;
    auto calendar = writableCalendarOf(*event, read, error);
    if (!calendar)
        return false;
    // The file's times are read with its zones as its reader walked them
    // (the reader has read this text): none of their rules is walked here.
    const icalfiles::FileZones zones = scannedText(calendar->calendarIdentifier, read.stamp)->zonesRead();
    const std::string& text = read.text;
    // A file without any text becomes a calendar of this event; any other
    // is changed only when it reads whole.
    const bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    Component root = blank ? nullptr : parseWhole(text, error);
    if (!root && !blank)
        return false;
    if (!root) {
        root.reset(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
        icalcomponent_add_property(root.get(), icalproperty_new_version("2.0"));
        icalcomponent_add_property(root.get(), icalproperty_new_prodid("-//Daymark//Device calendars//ZH"));
    }
    bool isNew = event->m_uid.empty();
    bool onlyThis = !isNew && span == EKSpanThisEvent && event->hasOccurrences();
    icalcomponent* target = nullptr;
    icalcomponent* master = nullptr;
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); !isNew && c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (event->m_uid != textOr(icalcomponent_get_uid(c)))
            continue;
        auto entry = EventKitFiles::read(zones, c, calendar);
        if (!entry)
            continue;
        if (!entry->recurrenceId && (!master || EventKitFiles::supersedes(c, master)))
            master = c;
        if (onlyThis && entry->recurrenceId && *entry->recurrenceId == event->m_occurrenceDate
            && (!target || EventKitFiles::supersedes(c, target)))
            target = c;
    }
    if (!isNew && !master && !target) {
        setError(error, EKErrorEventNotFound, "事件已不在它的日历中，可能已被其他程序删除。");
        return false;
    }
    EKEvent toWrite = *event;
    if (isNew) {
        toWrite.m_uid = createUUIDString();
        target = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_set_uid(target, toWrite.m_uid.c_str());
        icalcomponent_add_component(root.get(), target);
    } else if (onlyThis && !target) {
        // A changed occurrence: a copy of the event that names the
        // occurrence it replaces.
        target = icalcomponent_new(ICAL_VEVENT_COMPONENT);
        icalcomponent_set_uid(target, toWrite.m_uid.c_str());
        icalproperty* id = EventKitFiles::timeProperty(
            icalproperty_new(ICAL_RECURRENCEID_PROPERTY), event->m_occurrenceDate, event->allDay, !event->allDay);
        icalcomponent_add_property(target, id);
        icalcomponent_add_component(root.get(), target);
    } else if (!onlyThis) {
        target = master;
        // Moving an occurrence moves the whole series by as much.
        auto first = EventKitFiles::read(zones, master, calendar);
        double shift = event->startDate.timeIntervalSinceDate(event->m_occurrenceDate);
        toWrite.startDate = first->event->startDate.dateByAddingTimeInterval(shift);
        toWrite.endDate
            = toWrite.startDate.dateByAddingTimeInterval(event->endDate.timeIntervalSinceDate(event->startDate));
    }
    EventKitFiles::write(target, toWrite, !onlyThis);
    if (!writeBack(m_source, calendar->calendarIdentifier, root.get(), read.stamp, error))
        return false;
    if (isNew) {
        event->m_uid = toWrite.m_uid;
        event->eventIdentifier = calendar->calendarIdentifier + "/" + toWrite.m_uid;
        event->m_occurrenceDate = event->startDate;
    }
    return true;
}

bool EKEventStore::removeEvent(const std::shared_ptr<EKEvent>& event, EKSpan span, std::optional<NSError>* error)
{
    if (!event || event->m_uid.empty() || !event->calendar) {
        setError(error, EKErrorEventNotFound, "事件不在日历中，可能已被其他程序删除。");
        return false;
    }
    CalendarText read;
    auto calendar = writableCalendarOf(*event, read, error);
    if (!calendar)
        return false;
    // The file's times are read with its zones as its reader walked them
    // (the reader has read this text): none of their rules is walked here.
    const icalfiles::FileZones zones = scannedText(calendar->calendarIdentifier, read.stamp)->zonesRead();
    const std::string& text = read.text;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        setError(error, EKErrorEventNotFound, "事件已不在它的日历中，可能已被其他程序删除。");
        return false;
    }
    Component root = parseWhole(text, error);
    if (!root)
        return false;
    bool onlyThis = span == EKSpanThisEvent && event->hasOccurrences();
    std::vector<icalcomponent*> doomed;
    icalcomponent* master = nullptr;
    for (icalcomponent* c = root ? icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT) : nullptr; c;
         c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (event->m_uid != textOr(icalcomponent_get_uid(c)))
            continue;
        auto entry = EventKitFiles::read(zones, c, calendar);
        bool isMaster = !entry || !entry->recurrenceId;
        if (isMaster && (!master || EventKitFiles::supersedes(c, master)))
            master = c;
        if (!onlyThis || (!isMaster && *entry->recurrenceId == event->m_occurrenceDate))
            doomed.push_back(c);
    }
    if (!master && doomed.empty()) {
        setError(error, EKErrorEventNotFound, "事件已不在它的日历中，可能已被其他程序删除。");
        return false;
    }
    for (icalcomponent* c : doomed) {
        icalcomponent_remove_component(root.get(), c);
        icalcomponent_free(c);
    }
    if (onlyThis && master) {
        icalcomponent_add_property(master,
            EventKitFiles::timeProperty(
                icalproperty_new(ICAL_EXDATE_PROPERTY), event->m_occurrenceDate, event->allDay, !event->allDay));
    }
    if (!writeBack(m_source, calendar->calendarIdentifier, root.get(), read.stamp, error))
        return false;
    return true;
}

}
