/*
 * Turns the skin manager's named pictures into files of the current skin and keeps the decoded
 * results. A getter passes a relative path to skinImage, which finds the skin's folder, checks the
 * path and asks the cache; the cache loads from the application's resources only on a first
 * request. The cache serves one pair of skin and screen scale at a time and is guarded by a mutex.
 * A few getters choose by skin, and the last three bypass the skin folders altogether.
 */
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/UIScreen.h"
#include "shell/SkinManager.h"

#include <filesystem>
#include <mutex>
#include <unordered_map>

namespace daymark {

namespace {

// Relative paths come from code, but stay inside the skin folder all the same.
bool staysInside(std::string_view relativePath)
{
    // An absolute path has to be refused because joining it to a folder with the path operator
    // discards the folder. An empty one would name the skin folder itself.
    if (relativePath.empty() || relativePath.front() == '/')
        return false;
    // Whole path components are compared, so "Icon/../x.png" is refused while a file called
    // "a..b.png" is accepted.
    for (const auto& part : std::filesystem::path(relativePath))
        if (part == "..")
            return false;
    return true;
}

// The decoded images of one skin at one screen scale: tiles draw their
// marks on every frame, so each file is read and decoded once. A lookup
// for another skin or scale starts the cache afresh, which lets the old
// skin's images go.
class SkinImageCache {
public:
    std::shared_ptr<UIImage> image(int skin, CGFloat scale, std::string_view relativePath, const std::string& folder)
    {
        // Held through the loading as well, so two threads that ask for the same new image do not
        // both decode it. The price is that a slow load holds up other lookups.
        std::lock_guard lock(m_mutex);
        if (skin != m_skin || scale != m_scale) {
            // Drops only the cache's references. A view that still holds an image of the old skin
            // keeps it until it lets go.
            m_images.clear();
            m_skin = skin;
            m_scale = scale;
        }
        // The key leaves out skin and scale because the map never holds more than one pair of
        // them. Keeping several skins at once would need them in the key.
        std::string key(relativePath);
        auto it = m_images.find(key);
        // The test is for the entry, not for a non-null image: a stored null is a remembered miss
        // and is returned without touching the disk again.
        if (it != m_images.end())
            return it->second;
        std::filesystem::path path = std::filesystem::path(NSBundle::mainBundle().resourcePath()) / folder / relativePath;
        // The file loading prefers the "@2x" file beside the named one. A
        // missing image is remembered too: it stays missing until the
        // package changes.
        auto image = UIImage::imageWithContentsOfFile(path.string());
        // The map takes a copy of the pointer, so cache and caller share one decoded image. The
        // key is moved and must not be used after this.
        m_images.emplace(std::move(key), image);
        return image;
    }

private:
    std::mutex m_mutex;
    // Together with the zero scale this matches no real skin and screen, so the first lookup
    // records the actual pair.
    int m_skin { -1 };
    CGFloat m_scale { 0 };
    std::unordered_map<std::string, std::shared_ptr<UIImage>> m_images;
};

}

// The index is read once and used for both folder and cache, so the two cannot disagree.
// "Icon/sync_icon.png" is looked up as the resource path, then the skin's folder, then that
// relative path. The result is null for a skin without a folder, a refused path or an image that
// cannot be loaded, so callers must allow for null.
std::shared_ptr<UIImage> SkinManager::skinImage(std::string_view relativePath)
{
    int index = skinIndex();
    std::string folder = skinFolderName(index);
    if (folder.empty() || !staysInside(relativePath))
        return nullptr;
    // The scale is passed on each lookup, so a change of screen scale also empties the cache and
    // loads the files again.
    return World::current().service<SkinImageCache>().image(index, UIScreen::mainScreen().scale(), relativePath, folder);
}

using S = SkinManager;

// The plain getters below look up the skin on every call. After a change of skin a view has to ask
// again and set the result; an image it already holds does not change. The paths must match the
// names inside each skin's folder, since a wrong one shows up merely as a null image.
std::shared_ptr<UIImage> S::navBackBtnImage() { return skinImage("Navigation/nav_back_btn.png"); }
std::shared_ptr<UIImage> S::navBackBtnHighlightImage() { return skinImage("Navigation/nav_back_btn_hl.png"); }
std::shared_ptr<UIImage> S::navCancelBtnImage() { return skinImage("Navigation/nav_cancel_btn.png"); }
std::shared_ptr<UIImage> S::navCancelBtnHighlightImage() { return skinImage("Navigation/nav_cancel_btn_hl.png"); }
std::shared_ptr<UIImage> S::navConfirmBtnImage() { return skinImage("Navigation/nav_confirm_btn.png"); }
std::shared_ptr<UIImage> S::navConfirmBtnHighlightImage() { return skinImage("Navigation/nav_confirm_btn_hl.png"); }
std::shared_ptr<UIImage> S::navDeleteImage() { return skinImage("Navigation/nav_delete_btn.png"); }
std::shared_ptr<UIImage> S::navDeleteHighlightImage() { return skinImage("Navigation/nav_delete_btn_hl.png"); }
std::shared_ptr<UIImage> S::navAddImage() { return skinImage("Navigation/nav_add_btn.png"); }
std::shared_ptr<UIImage> S::navAddHighlightImage() { return skinImage("Navigation/nav_add_btn_hl.png"); }
std::shared_ptr<UIImage> S::navMoreBtnImage() { return skinImage("Navigation/nav_more_btn.png"); }
std::shared_ptr<UIImage> S::monthViewFlagImage() { return skinImage("Background/month_view_flag.png"); }

// White has a separate mark for the selected date; the other skins use the same picture as
// monthViewFlagImage.
std::shared_ptr<UIImage> S::monthViewSelectDateFlagImage()
{
    return skinIndex() == White ? skinImage("Background/month_view_flag_w.png") : monthViewFlagImage();
}

std::shared_ptr<UIImage> S::dashLineBgImage() { return skinImage("Background/dash_line_bg.png"); }
std::shared_ptr<UIImage> S::todayBtnImage() { return skinImage("Button/today_btn.png"); }
std::shared_ptr<UIImage> S::switchAccountBtnImage() { return skinImage("Button/switch_account_btn.png"); }
// Pink alone has this picture. For the other skins null is the normal answer, given without a file
// lookup, so a caller must cope without a button image.
std::shared_ptr<UIImage> S::cellBtnImage() { return skinIndex() == Pink ? skinImage("Button/cell_btn.png") : nullptr; }
std::shared_ptr<UIImage> S::switchOnImage() { return skinImage("Switch/switch_on.png"); }
std::shared_ptr<UIImage> S::switchOffImage() { return skinImage("Switch/switch_off.png"); }
std::shared_ptr<UIImage> S::segmentLeftImage() { return skinImage("Switch/segment_left.png"); }
std::shared_ptr<UIImage> S::segmentRightImage() { return skinImage("Switch/segment_right.png"); }
// The V2 set adds a middle piece to the left and right ones, so it can build a segment of more
// than two parts. The earlier pair has ends only.
std::shared_ptr<UIImage> S::segmentLeftImageV2() { return skinImage("Switch/segment_leftV2.png"); }
std::shared_ptr<UIImage> S::segmentMiddleImageV2() { return skinImage("Switch/segment_middleV2.png"); }
std::shared_ptr<UIImage> S::segmentRightImageV2() { return skinImage("Switch/segment_rightV2.png"); }
std::shared_ptr<UIImage> S::aboutFeedbackIconImage() { return skinImage("About/about_feedback_icon.png"); }
std::shared_ptr<UIImage> S::aboutInfoBgImage() { return skinImage("About/about_info_bg.png"); }
std::shared_ptr<UIImage> S::aboutMailIconImage() { return skinImage("About/about_mail_icon.png"); }
std::shared_ptr<UIImage> S::aboutPhoneIconImage() { return skinImage("About/about_phone_icon.png"); }
std::shared_ptr<UIImage> S::aboutUpdateIconImage() { return skinImage("About/about_update_icon.png"); }
std::shared_ptr<UIImage> S::syncIconImage() { return skinImage("Icon/sync_icon.png"); }
std::shared_ptr<UIImage> S::checkmarkIconImage() { return skinImage("Icon/checkmark_icon.png"); }
std::shared_ptr<UIImage> S::tableDarkAccessoryImage() { return skinImage("Icon/table_dark_accessory.png"); }
std::shared_ptr<UIImage> S::contactIconImage() { return skinImage("Icon/contact_icon.png"); }
std::shared_ptr<UIImage> S::viewCalendarIconImg() { return skinImage("Icon/rw_calendar_icon.png"); }
std::shared_ptr<UIImage> S::feedTypeIconImage() { return skinImage("Icon/feed_type_icon.png"); }
std::shared_ptr<UIImage> S::repeatTypeBgImage() { return skinImage("Background/repeat_type_bg.png"); }
std::shared_ptr<UIImage> S::weekdayBgImage() { return skinImage("Background/weekday_bg.png"); }
std::shared_ptr<UIImage> S::checkboxBtnImage() { return skinImage("Button/checkbox_btn.png"); }
std::shared_ptr<UIImage> S::checkedboxBtnImage() { return skinImage("Button/checkedbox_btn.png"); }
std::shared_ptr<UIImage> S::textViewBgImage() { return skinImage("Background/text_view_bg.png"); }
std::shared_ptr<UIImage> S::addHeaderVwBgImg() { return skinImage("Background/add_header_bg.png"); }
std::shared_ptr<UIImage> S::noteStarUnselectImg() { return skinImage("Button/note_star_unselect.png"); }
std::shared_ptr<UIImage> S::noteDeadlineBtnImg() { return skinImage("Button/note_deadline_btn.png"); }
std::shared_ptr<UIImage> S::noteDeadlineOnBtnImg() { return skinImage("Button/note_deadline_on_btn.png"); }
std::shared_ptr<UIImage> S::noteDoneBtnImg() { return skinImage("Button/note_done_btn.png"); }
std::shared_ptr<UIImage> S::noteUndoneBtnImg() { return skinImage("Button/note_undone_btn.png"); }
std::shared_ptr<UIImage> S::noteFooterBgImg() { return skinImage("Background/note_footer_bg.png"); }
std::shared_ptr<UIImage> S::searchTypeSeletedImg() { return skinImage("Tools/search_tab_selected.png"); }
std::shared_ptr<UIImage> S::searchTypeAllImg() { return skinImage("Tools/search_type_all.png"); }
std::shared_ptr<UIImage> S::searchTypeScheduleImg() { return skinImage("Tools/search_type_schedule.png"); }
std::shared_ptr<UIImage> S::searchTypeNoteImg() { return skinImage("Tools/search_type_note.png"); }
// Loads like_icon.png despite the name, while feedRetweetBtnImage further down loads
// retweet_btn.png. The two getters are not interchangeable.
std::shared_ptr<UIImage> S::retweetBtnImage() { return skinImage("Feed/like_icon.png"); }
std::shared_ptr<UIImage> S::prevBtnImage() { return skinImage("Button/prev_btn.png"); }
std::shared_ptr<UIImage> S::nextBtnImage() { return skinImage("Button/next_btn.png"); }
std::shared_ptr<UIImage> S::feedFavBtnImage() { return skinImage("Feed/fav_btn.png"); }
std::shared_ptr<UIImage> S::feedFavBtnHighlightedImage() { return skinImage("Feed/fav_btn_hl.png"); }
std::shared_ptr<UIImage> S::feedRetweetBtnImage() { return skinImage("Feed/retweet_btn.png"); }
std::shared_ptr<UIImage> S::feedRetweetBtnHighlightedImage() { return skinImage("Feed/retweet_btn_hl.png"); }
std::shared_ptr<UIImage> S::citySwitchBtnImage() { return skinImage("Feed/city_switch_btn.png"); }
std::shared_ptr<UIImage> S::scheduleCommentSepImg() { return skinImage("Background/schedule_comment_sep_line.png"); }

std::shared_ptr<UIImage> S::moreBackgroundImage()
{
    auto image = skinImage("Background/more_bg.png");
    // The caps keep the first 10 points from the left and the first 20 from the top unstretched,
    // so the corners hold their shape when the background grows. The null check is needed because
    // the call is made on the image itself. Only the source picture sits in the cache; the
    // stretchable one is requested on each call.
    return image ? image->stretchableImageWithLeftCapWidth(10, 20) : nullptr;
}

std::shared_ptr<UIImage> S::listViewShadowImage() { return skinImage("Background/shadow_bg.png"); }
std::shared_ptr<UIImage> S::listViewShadowFlipImage() { return skinImage("Background/shadow_flip_bg.png"); }
std::shared_ptr<UIImage> S::scheduleFooterBgImage() { return skinImage("Background/schedule_footer_bg.png"); }
std::shared_ptr<UIImage> S::alarmBtnImage() { return skinImage("Button/alarm_btn.png"); }
std::shared_ptr<UIImage> S::alarmBtnHighlightedImage() { return skinImage("Button/alarm_btn_hl.png"); }
std::shared_ptr<UIImage> S::contactBtnImage() { return skinImage("Button/contacts_btn.png"); }
std::shared_ptr<UIImage> S::contactBtnHighlightedImage() { return skinImage("Button/contacts_btn_hl.png"); }
std::shared_ptr<UIImage> S::tagBtnImage() { return skinImage("Button/tag_btn.png"); }
std::shared_ptr<UIImage> S::addScheduleSegImage() { return skinImage("Button/add_schedule_seg_btn.png"); }
std::shared_ptr<UIImage> S::addNoteSegImage() { return skinImage("Button/add_note_seg_btn.png"); }
// This file name is written with hyphens where its neighbours use underscores, and it has to stay
// the same as the name in the package.
std::shared_ptr<UIImage> S::searchBarBgImage() { return skinImage("Tools/search-bar-bg.png"); }
std::shared_ptr<UIImage> S::toolsNavBgImage() { return skinImage("Tools/tool_nav_bg.png"); }
std::shared_ptr<UIImage> S::toolsNavHLImage() { return skinImage("Tools/tool_nav_hl_bg.png"); }
std::shared_ptr<UIImage> S::toolsNavLeftMaskImage() { return skinImage("Tools/tool_nav_left_mask.png"); }
std::shared_ptr<UIImage> S::toolsNavRightMaskImage() { return skinImage("Tools/tool_nav_right_mask.png"); }
std::shared_ptr<UIImage> S::scheduleCommentShadowImg() { return skinImage("Background/schedule_comment_shadow.png"); }
std::shared_ptr<UIImage> S::scheduleAddCommentBtnImg() { return skinImage("Button/add_comment_btn.png"); }
std::shared_ptr<UIImage> S::calendarTypeBgImg() { return skinImage("Background/calendarType_bg.png"); }

// From here on the images are found by plain name and not through skinImage, so the skin and its
// cache play no part.
std::shared_ptr<UIImage> S::shadowImage() { return UIImage::imageNamed("cal_shadow.png"); }
// Has the same file name as the picture of checkboxBtnImage, but that one comes from the Button
// folder of the current skin. Use this one where the box should look the same under every skin.
std::shared_ptr<UIImage> S::commonUncheckBox() { return UIImage::imageNamed("checkbox_btn.png"); }
std::shared_ptr<UIImage> S::commonCheckedBox() { return UIImage::imageNamed("checkedbox_btn.png"); }

}
