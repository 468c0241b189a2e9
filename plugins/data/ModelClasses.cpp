/*
 * Maps a class name given as text to functions on the matching record class, so a caller can
 * create, read and save records without naming the C++ type. modelClassNamed searches a fixed
 * table whose entries modelClass fills in, and records pass in and out of those functions wrapped
 * in a Value.
 */
#include "plugins/data/ModelClasses.h"

#include "Library/CalendarLib/PluginRecords.h"

#include <array>

namespace daymark {

namespace {

template<class Record>
ModelClass modelClass(const char* name)
{
    ModelClass made;
    made.name = name;
    // ModelClass holds plain function pointers, so the lambdas here must not capture anything; the
    // record type reaches them through the template parameter.
    made.allKeys = [] { return daymark::allKeys<Record>(); };
    made.initWithProperties = [](const Value& dictionary) {
        return Value::object(daymark::initWithProperties<Record>(dictionary));
    };
    made.objectWithProperties = [](const Value& dictionary) {
        return Value::object(daymark::objectWithProperties<Record>(dictionary));
    };
    made.objectProperties = [](const Value& instance) {
        auto record = instance.object<Record>();
        return record ? daymark::objectProperties(*record) : Value();
    };
    made.save = [](const Value& instance) {
        // Decided at compile time: a record class without a save() member still gets a usable
        // entry, whose save answers false.
        if constexpr (requires(Record& record) { record.save(); }) {
            auto record = instance.object<Record>();
            return record && record->save();
        } else {
            (void)instance;
            return false;
        }
    };
    return made;
}

}

const ModelClass* modelClassNamed(std::string_view name)
{
    // Built on the first call and kept until the process ends, so the returned pointers stay
    // valid.
    static const std::array classes {
        modelClass<PluginAlarm>("PluginAlarm"),
        modelClass<BirthdayAlarm>("BirthdayAlarm"),
        modelClass<BirthdayBase>("BirthdayBase"),
        modelClass<Birthday>("Birthday"),
        modelClass<CarInformation>("CarInformation"),
        modelClass<TrailNumberLimitCase>("TrailNumberLimitCase"),
        modelClass<TrailNumberLimitExcept>("TrailNumberLimitExcept"),
        modelClass<Constellation>("Constellation"),
        modelClass<SafePeriod>("SafePeriod"),
    };
    for (const auto& candidate : classes) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

}
