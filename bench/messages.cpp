/*
 * Measures how fast schedules are turned into protobuf bytes and back, against protobuf
 * serialisation alone. One batch, built on first use and shared by the benchmarks, holds the same
 * schedules in three forms: as objects, as encoded bytes and as generated messages. The sending
 * benchmark starts from the objects, the floor from the generated messages and the receiving one
 * from the bytes. Each iteration goes through the whole batch, so rates are reported per schedule.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/World.h"
#include "sync/DataConverter.h"

#include "Src.pb.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace daymark;

// The schedule source converts and encodes every changed schedule of a
// sync; a first sync of a full calendar sends thousands. The bare protobuf
// serialisation of the same messages is the floor the wrappers and the
// converter add to.
class ScheduleBatch {
public:
    static constexpr int kSize = 256;

    // The world is set up first because makeSchedule asks for the current date and the conversion
    // runs under its zone. The bytes are made from the schedules and the generated messages parsed
    // from those bytes, so the floor serialises the same content.
    ScheduleBatch()
    {
        World::Settings settings;
        settings.home = (std::filesystem::temp_directory_path() / "daymark-bench-messages").string();
        settings.timeZone = "Asia/Shanghai";
        settings.clock = std::make_shared<VirtualClock>(1356055200.0);
        m_scoped = std::make_unique<ScopedWorld>(std::move(settings));
        for (int i = 0; i < kSize; ++i)
            schedules.push_back(makeSchedule(i));
        for (const auto& schedule : schedules) {
            std::vector<std::uint8_t> bytes = DataConverter::ProtoScheduleFromSchedule(*schedule).value().data();
            // Copied, not moved, since the parse below still reads these bytes.
            encoded.push_back(bytes);
            wire::ProtoSchedule message;
            message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
            generated.push_back(std::move(message));
        }
    }

    ScheduleList schedules;
    std::vector<std::vector<std::uint8_t>> encoded;
    std::vector<wire::ProtoSchedule> generated;

private:
    // Varies the schedules by index: every fifth is "L", every third does not repeat and every
    // fourth has an exception. Schedule 0 is all three; schedule 1 is "S", weekly and without
    // exception.
    static std::shared_ptr<Schedule> makeSchedule(int i)
    {
        auto schedule = std::make_shared<Schedule>();
        schedule->ID = static_cast<std::uint64_t>(1000 + i);
        schedule->calendarId = 3;
        schedule->ownerId = 123456789;
        schedule->syncState = "U";
        schedule->created = NSDate::date();
        schedule->modified = NSDate::date();
        // One day apart, starting at 09:30 Beijing time on 2012-12-22. The LL suffix matters: from
        // i = 25 on, the product no longer fits in 32 bits.
        schedule->startTime = dateFromMilliSecond(1356139800000 + i * 86400000LL);
        schedule->timezone = "Asia/Shanghai";
        schedule->duration = 3600;
        schedule->calendarType = i % 5 ? "S" : "L";
        schedule->title = "周例会 " + std::to_string(i);
        schedule->location = "三楼会议室";
        schedule->description = "带上本周的进度报告和下周的计划";
        schedule->repeatType = i % 3 ? Schedule::kRepeatWeekly : Schedule::kRepeatNone;
        schedule->repeatDay = "MON";
        schedule->repeatFrequency = 1;
        // The added base keeps the last group at twelve digits, as in a real UUID: i = 7 gives
        // 100000000007.
        schedule->uuid = "5F1C0A7E-3B2D-4C61-9E8A-" + std::to_string(100000000000 + i);
        schedule->calendarUuid = "0D6E2B8C-7A41-4F3E-B5C9-2A1D8E7F6C5B";
        auto alarm = std::make_shared<Alarm>();
        alarm->ID = static_cast<std::uint64_t>(i);
        alarm->scheduleId = schedule->ID;
        alarm->beforeMinutes = 15;
        alarm->nextAlarm = schedule->startTime;
        schedule->scheduleAlarm.push_back(alarm);
        if (i % 4 == 0) {
            auto except = std::make_shared<ScheduleExcept>();
            except->scheduleId = schedule->ID;
            // The same moment for each exception, seven days after the start of schedule 0.
            except->exceptDate = dateFromMilliSecond(1356744600000);
            schedule->except.push_back(except);
        }
        return schedule;
    }

    // A member so that the world outlives the constructor: the benchmarks go on converting for as
    // long as the batch exists.
    std::unique_ptr<ScopedWorld> m_scoped;
};

ScheduleBatch& batch()
{
    static ScheduleBatch instance;
    return instance;
}

// What the schedule source does per item: convert, ask the size, write
// into a buffer of exactly that size.
void BM_ConvertAndEncodeSchedules(benchmark::State& state)
{
    // Fetched before the loop, so building the batch is not timed.
    ScheduleBatch& data = batch();
    for (auto _ : state) {
        for (const auto& schedule : data.schedules) {
            ProtoResult<ProtoSchedule> message = DataConverter::ProtoScheduleFromSchedule(*schedule);
            // A new buffer per schedule, as in the floor, so both sides pay for the allocation.
            std::vector<std::uint8_t> buffer(message->serializedSize());
            message->writeTo(buffer);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * ScheduleBatch::kSize);
}
BENCHMARK(BM_ConvertAndEncodeSchedules);

// The floor: the generated classes serialising the same, already built
// messages into exact-size buffers.
void BM_BareProtobufSerialise(benchmark::State& state)
{
    ScheduleBatch& data = batch();
    for (auto _ : state) {
        for (const auto& message : data.generated) {
            std::vector<std::uint8_t> buffer(message.ByteSizeLong());
            // Relies on the sizes that ByteSizeLong() has just cached in the message, so that call
            // must come first, with no change to the message in between.
            message.SerializeWithCachedSizesToArray(buffer.data());
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * ScheduleBatch::kSize);
}
BENCHMARK(BM_BareProtobufSerialise);

// The receiving side: parse incoming bytes and turn them into schedules.
void BM_DecodeAndConvertSchedules(benchmark::State& state)
{
    ScheduleBatch& data = batch();
    for (auto _ : state) {
        for (const auto& bytes : data.encoded) {
            // The wrapper is parsed anew for every item, so the time covers both the parse and the
            // building of the schedule.
            auto message = ProtoSchedule::parseFromData(bytes);
            benchmark::DoNotOptimize(DataConverter::ScheduleFromPBSchedule(message.value()));
        }
    }
    state.SetItemsProcessed(state.iterations() * ScheduleBatch::kSize);
}
BENCHMARK(BM_DecodeAndConvertSchedules);

}
