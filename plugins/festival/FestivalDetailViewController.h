#pragma once

#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;
class UITextView;

// One festival day as a page: name and date, the description and its
// picture. A swipe to the right turns to the day before in time order, one
// to the left to the day after; the page slides in over a picture of the
// old one. The days walked are those of the given pack, or of every
// installed pack (hidden ones too) with no pack or the all-packs entry,
// all years, fixed when the view loads.
class FestivalDetailViewController : public UINavViewController, public UIGestureRecognizerDelegate {
public:
    static constexpr const char* kClassName = "FestivalDetailViewController";
    static constexpr const char* kPlaceholderImage = "festival_place_holder.jpg";
    // The pack whose days show their lunar month and day.
    static constexpr std::int64_t kLunarPackId = 2;
    static constexpr double kSlideDuration = 0.4;

    static void registerScreen();

    void setFestivalItem(std::shared_ptr<FestivalItem> item) { festivalItem = std::move(item); }
    void setFestivalCategory(std::shared_ptr<FestivalCategory> category) { festivalCategory = std::move(category); }

    void loadView() override;
    void viewDidLoad() override;

    void preFestival();
    void nxtFestival();
    // The end of a slide: that slide's picture leaves the screen.
    void animationDidStop(const std::shared_ptr<UIImageView>& snapshot);

    // The header line of a day: "   name  date", the date as the lunar
    // month and day for the lunar pack, else as yyyy年MM月dd日.
    static std::string festivalLine(const FestivalItem& item);

    std::shared_ptr<UIButton> backButton() const;
    const std::shared_ptr<UILabel>& festivalLabel() const { return m_festivalLabel; }
    const std::shared_ptr<UITextView>& detailTextView() const { return m_detailTextView; }
    const std::shared_ptr<UIImageView>& festivalImageView() const { return m_festivalImageView; }
    const std::shared_ptr<UIImageView>& viewImageView() const { return m_viewImageView; }

    std::shared_ptr<FestivalItem> festivalItem;
    std::shared_ptr<FestivalCategory> festivalCategory;
    std::shared_ptr<FestivalDetail> festivalDetail;
    std::vector<std::shared_ptr<FestivalItem>> allFestivalItems;
    std::int32_t currentIndex { 0 };

private:
    void loadWalkList();
    void showPage();
    // step -1 or +1; the new page comes in from the side the step names.
    void turnPage(int step);

    std::shared_ptr<UILabel> m_festivalLabel;
    std::shared_ptr<UITextView> m_detailTextView;
    std::shared_ptr<UIImageView> m_festivalImageView;
    std::shared_ptr<UIImageView> m_viewImageView;
    // Held while a page turn changes the day, its description, the index
    // and the snapshot, so that two turns never interleave those changes.
    std::mutex m_animationCondition;
};

}
