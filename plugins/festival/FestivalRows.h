#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>

namespace daymark {

class FestivalItem;

// The calendar row of one festival day: "plugin", "festivalItem", "title"
// (the day's name), "text" (the pack's name, or "其他节日" when the pack is
// unknown) and "date", ending before the first missing value, so a day
// without a name gives "plugin" and "festivalItem" only.
ValueDictionary festivalCalendarRow(const Value& plugin, const std::shared_ptr<FestivalItem>& item,
    const std::optional<std::string>& packName, NSDate date);

}
