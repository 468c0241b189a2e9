// The plug-in data server's driving-restriction rules file.
#include "fuzz/FuzzTarget.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Value.h"

DAYMARK_FUZZ_TARGET(limit_rules)
{
    using namespace daymark;
    std::optional<Value> file = Value::fromJson(fuzz::textOf(data, size));
    if (!file)
        return;
    auto rules = TrailNumberLimitCase::limitCasesOfReply(*file);
    if (!rules)
        return;
    std::size_t entries = 0;
    // Reading array() unchecked relies on limitCasesOfReply giving nothing for a file that is no
    // array. Elements that are not dictionaries add 0: [{"a": 1, "b": 2}, 3] makes 2 entries, so
    // at most 2 rules.
    for (const Value& element : *file->array())
        entries += element.dictionary() ? element.dictionary()->size() : 0;
    fuzz::fuzzCheck(rules->size() <= entries, "no more rules than entries");
    for (const auto& rule : *rules)
        fuzz::fuzzCheck(rule != nullptr, "every rule read is a rule");
}
