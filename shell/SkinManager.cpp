#include "shell/SkinManager.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "shell/SkinAppDelegate.h"

namespace daymark {

namespace {

using MakeColor = std::shared_ptr<UIColor> (*)();

template<int R, int G, int B, int AlphaPercent = 100>
std::shared_ptr<UIColor> rgb()
{
    return UIColor::colorWithRed(R / 255.0, G / 255.0, B / 255.0, AlphaPercent / 100.0);
}

// One value per skin; a delegating entry passes the other operation, so it
// answers whatever that one answers at the time of the call.
std::shared_ptr<UIColor> bySkin(MakeColor white, MakeColor brown, MakeColor pink)
{
    switch (SkinManager::skinIndex()) {
    case SkinManager::Brown:
        return brown();
    case SkinManager::Pink:
        return pink();
    default:
        return white();
    }
}

std::shared_ptr<UIColor> white() { return UIColor::whiteColor(); }
std::shared_ptr<UIColor> clear() { return UIColor::clearColor(); }

std::shared_ptr<UIColor> pattern(std::string_view relativePath)
{
    return UIColor::colorWithPatternImage(SkinManager::skinImage(relativePath));
}
std::shared_ptr<UIColor> headerPattern() { return pattern("Background/header_bg.png"); }
std::shared_ptr<UIColor> contentPattern() { return pattern("Background/content_bg.png"); }

// Fonts and metrics have one value for White and one for Brown and Pink.
bool isWhite()
{
    int index = SkinManager::skinIndex();
    return index != SkinManager::Brown && index != SkinManager::Pink;
}

}

int SkinManager::skinIndex()
{
    SkinAppDelegate* delegate = currentSkinAppDelegate();
    return delegate ? delegate->skinIndex() : White;
}

std::string SkinManager::skinFolderName(int index)
{
    switch (index) {
    case White:
        return "Daymark_Skin_White";
    case Brown:
        return "Daymark_Skin_Brown";
    case Pink:
        return "Daymark_Skin_Pink";
    default:
        return {};
    }
}

using S = SkinManager;

std::shared_ptr<UIColor> S::mainBgColor() { return bySkin(headerPattern, white, white); }
std::shared_ptr<UIColor> S::mainTextColor() { return bySkin(rgb<67, 81, 87>, rgb<133, 103, 77>, rgb<156, 95, 95>); }
// Today's number on a white or lightly tinted tile: each skin's highlight
// hue made deep enough for small text (4.5:1 on the lightest of them).
std::shared_ptr<UIColor> S::highlightTextColor() { return bySkin(rgb<0, 115, 196>, rgb<178, 79, 0>, rgb<45, 112, 184>); }
// The helper greys and the month grid's highlighted captions are the
// darkest of their hues that small text needs to read (4.5:1) on the
// skins' tinted tiles and panels as well as on white; the helper greys
// also on the grey foot of the day view's row shading, where a row's time
// sits.
std::shared_ptr<UIColor> S::helperTextColor() { return bySkin(rgb<102, 104, 104>, rgb<112, 102, 93>, rgb<104, 104, 104>); }
std::shared_ptr<UIColor> S::helperViewTextColor() { return bySkin(white, helperTextColor, helperTextColor); }
std::shared_ptr<UIColor> S::scheduleTextColor() { return bySkin(rgb<45, 65, 74>, mainTextColor, rgb<97, 97, 97>); }
std::shared_ptr<UIColor> S::headerViewColor() { return bySkin(headerPattern, mainTextColor, listViewMonthSepColor); }
std::shared_ptr<UIColor> S::headerViewTextColor() { return bySkin(mainTextColor, white, white); }
std::shared_ptr<UIColor> S::contentViewBgColor() { return bySkin(contentPattern, white, white); }
std::shared_ptr<UIColor> S::tableViewSepColor() { return bySkin(clear, rgb<231, 221, 211>, rgb<255, 217, 217>); }

std::shared_ptr<UIColor> S::tableViewCellBgColor(long row)
{
    // White alternates by the row's lowest bit (row 0 is white); a negative
    // row follows the same bit.
    return bySkin((row & 1) ? rgb<237, 242, 243> : white, clear, rgb<255, 245, 245>);
}

std::shared_ptr<UIColor> S::listViewSepColor() { return bySkin(rgb<219, 219, 219>, rgb<231, 221, 211>, rgb<255, 217, 217>); }
std::shared_ptr<UIColor> S::listViewCellBgColor() { return bySkin(white, rgb<246, 241, 237>, rgb<255, 240, 240>); }
// The list's lunar and day-count line, small text on the day's tile: each
// skin's grey or rose made deep enough for it.
std::shared_ptr<UIColor> S::listViewLunarTextColor() { return bySkin(rgb<117, 117, 117>, rgb<129, 104, 82>, rgb<150, 82, 90>); }
// The White skin's blue is made deep enough for the white captions of the
// list's month bands; the Pink one is also the Pink header's colour, whose
// texts choose a readable colour of their own.
std::shared_ptr<UIColor> S::listViewMonthSepColor() { return bySkin(rgb<0, 120, 204>, mainTextColor, rgb<242, 151, 151>); }
std::shared_ptr<UIColor> S::listScheduleButtonBgColor() { return bySkin(rgb<243, 243, 244>, white, white); }
// The weekday, festival and term badges carry white words in Brown and Pink,
// on the ground of the month grid's weekday bar.
std::shared_ptr<UIColor> S::termFestivalLabelBgColor() { return bySkin(clear, monthViewTitleBgColor, monthViewTitleBgColor); }
std::shared_ptr<UIColor> S::termFestivalLabelTextColor() { return bySkin(rgb<45, 65, 74>, white, white); }
// The weekday bar's white words: the Pink skin's header pink made deep
// enough for them.
std::shared_ptr<UIColor> S::monthViewTitleBgColor() { return bySkin(rgb<249, 249, 249>, listViewMonthSepColor, rgb<190, 82, 92>); }
// Darker than the weekday bar beside it, as the weekend's part of it.
std::shared_ptr<UIColor> S::monthViewTitleDarkBgColor() { return bySkin(rgb<249, 249, 249>, rgb<46, 39, 32>, rgb<120, 64, 70>); }
std::shared_ptr<UIColor> S::monthViewWeekendTileBgColor() { return bySkin(rgb<244, 250, 253>, rgb<252, 247, 243>, rgb<254, 246, 246>); }
std::shared_ptr<UIColor> S::monthViewSepColor() { return bySkin(rgb<223, 223, 223>, listViewSepColor, rgb<214, 214, 214>); }
std::shared_ptr<UIColor> S::monthViewTextColor() { return bySkin(rgb<45, 65, 74>, mainTextColor, rgb<97, 97, 97>); }
std::shared_ptr<UIColor> S::monthViewLunarHighlightColor() { return bySkin(rgb<45, 122, 19>, rgb<155, 100, 59>, rgb<166, 90, 102>); }
// The three selected-day colours are white in every skin and read no index.
std::shared_ptr<UIColor> S::monthViewSelectDateHelperColor() { return UIColor::whiteColor(); }
std::shared_ptr<UIColor> S::monthViewSelectDateHighlightColor() { return UIColor::whiteColor(); }
std::shared_ptr<UIColor> S::monthViewSelectDateTextColor() { return UIColor::whiteColor(); }
// The skins' highlight hues made as deep as white small text needs (4.5:1):
// the Pink skin's light blue left the selected day's number and caption
// unreadable.
std::shared_ptr<UIColor> S::monthViewSelectDateBgColor() { return bySkin(rgb<0, 120, 204>, rgb<191, 86, 1>, rgb<91, 118, 148>); }
std::shared_ptr<UIColor> S::weekdayTextColor() { return bySkin(rgb<86, 102, 109>, white, white); }
std::shared_ptr<UIColor> S::todayBtnTitleColor() { return bySkin(rgb<59, 77, 86>, white, white); }
std::shared_ptr<UIColor> S::alarmTextColor() { return bySkin(rgb<0, 150, 255>, rgb<255, 115, 2>, rgb<228, 139, 139>); }
// The unchosen tabs' titles on white: Pink's own text colour, which reads there.
std::shared_ptr<UIColor> S::customSwitchOnTextColor() { return bySkin(mainTextColor, mainTextColor, mainTextColor); }
std::shared_ptr<UIColor> S::swtichAccountBtnTextColor() { return bySkin(scheduleTextColor, mainTextColor, white); }
std::shared_ptr<UIColor> S::toolsContentTextColor() { return bySkin(white, scheduleTextColor, scheduleTextColor); }
std::shared_ptr<UIColor> S::contactsPickerViewBgColor() { return bySkin(rgb<243, 243, 244>, rgb<246, 241, 237>, rgb<255, 245, 245>); }
std::shared_ptr<UIColor> S::contactsPickerViewSepColor() { return bySkin(rgb<0, 150, 255>, rgb<133, 103, 77>, rgb<242, 151, 151>); }
std::shared_ptr<UIColor> S::feedCellBgColor() { return bySkin(rgb<225, 226, 226>, rgb<251, 249, 249>, rgb<251, 249, 249>); }
std::shared_ptr<UIColor> S::feedCellSepColor() { return bySkin(rgb<177, 179, 182>, rgb<218, 208, 190>, rgb<222, 198, 198>); }
// Each skin's hue deep enough for the title on the light unfollow button.
std::shared_ptr<UIColor> S::feedUnfollowBtnTitleColor() { return bySkin(rgb<68, 133, 53>, rgb<135, 115, 95>, rgb<173, 97, 97>); }
std::shared_ptr<UIColor> S::feedMyFollowedListBgColor() { return bySkin(rgb<237, 242, 243>, white, white); }
std::shared_ptr<UIColor> S::noteListHeaderViewTextColor() { return bySkin(white, listViewLunarTextColor, listViewLunarTextColor); }
std::shared_ptr<UIColor> S::searchBarBgColor() { return bySkin(rgb<94, 94, 94>, rgb<233, 217, 201>, rgb<245, 213, 213>); }
// The same relative path in every skin, read from the current skin's folder.
std::shared_ptr<UIColor> S::searchBgColor() { return pattern("Tools/search_bg.png"); }
std::shared_ptr<UIColor> S::calendarTypeCellBgColor() { return bySkin(rgb<178, 193, 201>, rgb<249, 245, 242>, rgb<255, 250, 250>); }
std::shared_ptr<UIColor> S::dateCalcBottomBtnNormalTextColor() { return bySkin(rgb<135, 138, 138>, rgb<209, 192, 178>, rgb<156, 95, 95>); }
// A recipient's number under the name: lighter than the name, dark enough
// to read on the white rows (4.5:1).
std::shared_ptr<UIColor> S::shareToMobileColor() { return bySkin(rgb<117, 117, 117>, rgb<127, 115, 105>, rgb<124, 68, 68, 80>); }
std::shared_ptr<UIColor> S::scheduleCommentBgColor() { return bySkin(rgb<240, 240, 241>, rgb<246, 241, 237>, rgb<255, 245, 245>); }
std::shared_ptr<UIColor> S::scheduleCommentContactBtnBorderColor() { return bySkin(rgb<191, 190, 190>, rgb<187, 166, 148>, rgb<239, 172, 172>); }
std::shared_ptr<UIColor> S::scheduleCommentContactBtnBgColor() { return bySkin(rgb<209, 210, 210>, rgb<200, 186, 180>, rgb<242, 190, 190>); }
std::shared_ptr<UIColor> S::moreSyncBtnTitleColor() { return bySkin(rgb<50, 70, 79>, white, white); }

std::shared_ptr<UIFont> S::listViewTextFont()
{
    // "WhiteFont" is the package's own font; fontconfig resolves it.
    return isWhite() ? UIFont::fontWithName("WhiteFont", 36) : UIFont::fontWithName("Helvetica", 36);
}

std::shared_ptr<UIFont> S::termFestivalLabelFont() { return UIFont::boldSystemFontOfSize(isWhite() ? 12 : 10); }
std::shared_ptr<UIFont> S::monthDayFont() { return UIFont::boldSystemFontOfSize(22); }
UITextAlignment S::listViewLabelTextAlignment() { return isWhite() ? UITextAlignment::Left : UITextAlignment::Center; }
UIEdgeInsets S::todayBtnContentEdgeInsets() { return isWhite() ? UIEdgeInsetsMake(0, 0, 0, 0) : UIEdgeInsetsMake(0, 10, 0, 0); }

CGRect S::todayBtnFrame(const CGRect& frame)
{
    return isWhite() ? CGRectMake(frame.origin.x, 8, frame.size.width, 32)
                     : CGRectMake(frame.origin.x, 10, frame.size.width, 28);
}

CGRect S::yearMonthLblFrame() { return isWhite() ? CGRectMake(135, 0, 160, 16) : CGRectMake(16, 0, 160, 16); }
CGSize S::commonTextShadowSize() { return isWhite() ? CGSizeMake(0, 1) : CGSizeMake(0, 0); }

}
