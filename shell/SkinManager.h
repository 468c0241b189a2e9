#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/TextMeasurer.h"

#include <memory>
#include <string>
#include <string_view>

namespace daymark {

class UIColor;
class UIFont;
class UIImage;

// The skins' catalogue: every skinned colour, font, metric and image of the
// current skin. It keeps nothing: each call reads the skin index from the
// application delegate and makes a new value, so a changed index shows at
// the next call. Colours are fixed per skin; images come from the skin's
// folder in the package. An index other than 0, 1 or 2 (never stored by
// the application) answers the White values and no images.
class SkinManager {
public:
    SkinManager() = delete;

    enum Skin { White = 0, Brown = 1, Pink = 2 };
    static constexpr int skinCount = 3;

    // The application delegate's index; 0 without a delegate.
    static int skinIndex();
    // "Daymark_Skin_White", "Daymark_Skin_Brown", "Daymark_Skin_Pink";
    // empty for any other index.
    static std::string skinFolderName(int index);

    // Colours.
    static std::shared_ptr<UIColor> mainBgColor();
    static std::shared_ptr<UIColor> mainTextColor();
    static std::shared_ptr<UIColor> highlightTextColor();
    static std::shared_ptr<UIColor> helperTextColor();
    static std::shared_ptr<UIColor> helperViewTextColor();
    static std::shared_ptr<UIColor> scheduleTextColor();
    static std::shared_ptr<UIColor> headerViewColor();
    static std::shared_ptr<UIColor> headerViewTextColor();
    static std::shared_ptr<UIColor> contentViewBgColor();
    static std::shared_ptr<UIColor> tableViewSepColor();
    static std::shared_ptr<UIColor> tableViewCellBgColor(long row);
    static std::shared_ptr<UIColor> listViewSepColor();
    static std::shared_ptr<UIColor> listViewCellBgColor();
    static std::shared_ptr<UIColor> listViewLunarTextColor();
    static std::shared_ptr<UIColor> listViewMonthSepColor();
    static std::shared_ptr<UIColor> listScheduleButtonBgColor();
    static std::shared_ptr<UIColor> termFestivalLabelBgColor();
    static std::shared_ptr<UIColor> termFestivalLabelTextColor();
    static std::shared_ptr<UIColor> monthViewTitleBgColor();
    static std::shared_ptr<UIColor> monthViewTitleDarkBgColor();
    static std::shared_ptr<UIColor> monthViewWeekendTileBgColor();
    static std::shared_ptr<UIColor> monthViewSepColor();
    static std::shared_ptr<UIColor> monthViewTextColor();
    static std::shared_ptr<UIColor> monthViewLunarHighlightColor();
    static std::shared_ptr<UIColor> monthViewSelectDateHelperColor();
    static std::shared_ptr<UIColor> monthViewSelectDateHighlightColor();
    static std::shared_ptr<UIColor> monthViewSelectDateTextColor();
    // The selected day's tile, under those white texts.
    static std::shared_ptr<UIColor> monthViewSelectDateBgColor();
    static std::shared_ptr<UIColor> weekdayTextColor();
    static std::shared_ptr<UIColor> todayBtnTitleColor();
    static std::shared_ptr<UIColor> alarmTextColor();
    static std::shared_ptr<UIColor> customSwitchOnTextColor();
    // The misspelling is the name the screens call.
    static std::shared_ptr<UIColor> swtichAccountBtnTextColor();
    static std::shared_ptr<UIColor> toolsContentTextColor();
    static std::shared_ptr<UIColor> contactsPickerViewBgColor();
    static std::shared_ptr<UIColor> contactsPickerViewSepColor();
    static std::shared_ptr<UIColor> feedCellBgColor();
    static std::shared_ptr<UIColor> feedCellSepColor();
    static std::shared_ptr<UIColor> feedUnfollowBtnTitleColor();
    static std::shared_ptr<UIColor> feedMyFollowedListBgColor();
    static std::shared_ptr<UIColor> noteListHeaderViewTextColor();
    static std::shared_ptr<UIColor> searchBarBgColor();
    static std::shared_ptr<UIColor> searchBgColor();
    static std::shared_ptr<UIColor> calendarTypeCellBgColor();
    static std::shared_ptr<UIColor> dateCalcBottomBtnNormalTextColor();
    static std::shared_ptr<UIColor> shareToMobileColor();
    static std::shared_ptr<UIColor> scheduleCommentBgColor();
    static std::shared_ptr<UIColor> scheduleCommentContactBtnBorderColor();
    static std::shared_ptr<UIColor> scheduleCommentContactBtnBgColor();
    static std::shared_ptr<UIColor> moreSyncBtnTitleColor();

    // Fonts and metrics.
    static std::shared_ptr<UIFont> listViewTextFont();
    static std::shared_ptr<UIFont> termFestivalLabelFont();
    static std::shared_ptr<UIFont> monthDayFont();
    static UITextAlignment listViewLabelTextAlignment();
    static UIEdgeInsets todayBtnContentEdgeInsets();
    // Keeps the x and the width of the rectangle; replaces y and height.
    static CGRect todayBtnFrame(const CGRect& frame);
    static CGRect yearMonthLblFrame();
    static CGSize commonTextShadowSize();

    // The image at a path relative to the current skin's folder ("Navigation/
    // nav_back_btn.png"), read afresh on every call (a "@2x" file first);
    // nullptr when the file is missing or the index names no skin.
    static std::shared_ptr<UIImage> skinImage(std::string_view relativePath);

    // Named skin images.
    static std::shared_ptr<UIImage> navBackBtnImage();
    static std::shared_ptr<UIImage> navBackBtnHighlightImage();
    static std::shared_ptr<UIImage> navCancelBtnImage();
    static std::shared_ptr<UIImage> navCancelBtnHighlightImage();
    static std::shared_ptr<UIImage> navConfirmBtnImage();
    static std::shared_ptr<UIImage> navConfirmBtnHighlightImage();
    static std::shared_ptr<UIImage> navDeleteImage();
    static std::shared_ptr<UIImage> navDeleteHighlightImage();
    static std::shared_ptr<UIImage> navAddImage();
    static std::shared_ptr<UIImage> navAddHighlightImage();
    static std::shared_ptr<UIImage> navMoreBtnImage();
    static std::shared_ptr<UIImage> monthViewFlagImage();
    static std::shared_ptr<UIImage> monthViewSelectDateFlagImage();
    static std::shared_ptr<UIImage> dashLineBgImage();
    static std::shared_ptr<UIImage> todayBtnImage();
    static std::shared_ptr<UIImage> switchAccountBtnImage();
    // Only the Pink skin has a cell button; the others answer nullptr.
    static std::shared_ptr<UIImage> cellBtnImage();
    static std::shared_ptr<UIImage> switchOnImage();
    static std::shared_ptr<UIImage> switchOffImage();
    static std::shared_ptr<UIImage> segmentLeftImage();
    static std::shared_ptr<UIImage> segmentRightImage();
    static std::shared_ptr<UIImage> segmentLeftImageV2();
    static std::shared_ptr<UIImage> segmentMiddleImageV2();
    static std::shared_ptr<UIImage> segmentRightImageV2();
    static std::shared_ptr<UIImage> aboutFeedbackIconImage();
    static std::shared_ptr<UIImage> aboutInfoBgImage();
    static std::shared_ptr<UIImage> aboutMailIconImage();
    static std::shared_ptr<UIImage> aboutPhoneIconImage();
    static std::shared_ptr<UIImage> aboutUpdateIconImage();
    static std::shared_ptr<UIImage> syncIconImage();
    static std::shared_ptr<UIImage> checkmarkIconImage();
    static std::shared_ptr<UIImage> tableDarkAccessoryImage();
    static std::shared_ptr<UIImage> contactIconImage();
    static std::shared_ptr<UIImage> viewCalendarIconImg();
    static std::shared_ptr<UIImage> feedTypeIconImage();
    static std::shared_ptr<UIImage> repeatTypeBgImage();
    static std::shared_ptr<UIImage> weekdayBgImage();
    static std::shared_ptr<UIImage> checkboxBtnImage();
    static std::shared_ptr<UIImage> checkedboxBtnImage();
    static std::shared_ptr<UIImage> textViewBgImage();
    static std::shared_ptr<UIImage> addHeaderVwBgImg();
    static std::shared_ptr<UIImage> noteStarUnselectImg();
    static std::shared_ptr<UIImage> noteDeadlineBtnImg();
    static std::shared_ptr<UIImage> noteDeadlineOnBtnImg();
    static std::shared_ptr<UIImage> noteDoneBtnImg();
    static std::shared_ptr<UIImage> noteUndoneBtnImg();
    static std::shared_ptr<UIImage> noteFooterBgImg();
    // The misspelling is the name the screens call.
    static std::shared_ptr<UIImage> searchTypeSeletedImg();
    static std::shared_ptr<UIImage> searchTypeAllImg();
    static std::shared_ptr<UIImage> searchTypeScheduleImg();
    static std::shared_ptr<UIImage> searchTypeNoteImg();
    static std::shared_ptr<UIImage> retweetBtnImage();
    static std::shared_ptr<UIImage> prevBtnImage();
    static std::shared_ptr<UIImage> nextBtnImage();
    static std::shared_ptr<UIImage> feedFavBtnImage();
    static std::shared_ptr<UIImage> feedFavBtnHighlightedImage();
    static std::shared_ptr<UIImage> feedRetweetBtnImage();
    static std::shared_ptr<UIImage> feedRetweetBtnHighlightedImage();
    static std::shared_ptr<UIImage> citySwitchBtnImage();
    static std::shared_ptr<UIImage> scheduleCommentSepImg();
    // Stretchable: left cap 10, top cap 20.
    static std::shared_ptr<UIImage> moreBackgroundImage();
    static std::shared_ptr<UIImage> listViewShadowImage();
    static std::shared_ptr<UIImage> listViewShadowFlipImage();
    static std::shared_ptr<UIImage> scheduleFooterBgImage();
    static std::shared_ptr<UIImage> alarmBtnImage();
    static std::shared_ptr<UIImage> alarmBtnHighlightedImage();
    static std::shared_ptr<UIImage> contactBtnImage();
    static std::shared_ptr<UIImage> contactBtnHighlightedImage();
    static std::shared_ptr<UIImage> tagBtnImage();
    static std::shared_ptr<UIImage> addScheduleSegImage();
    static std::shared_ptr<UIImage> addNoteSegImage();
    static std::shared_ptr<UIImage> searchBarBgImage();
    static std::shared_ptr<UIImage> toolsNavBgImage();
    static std::shared_ptr<UIImage> toolsNavHLImage();
    static std::shared_ptr<UIImage> toolsNavLeftMaskImage();
    static std::shared_ptr<UIImage> toolsNavRightMaskImage();
    static std::shared_ptr<UIImage> scheduleCommentShadowImg();
    static std::shared_ptr<UIImage> scheduleAddCommentBtnImg();
    static std::shared_ptr<UIImage> calendarTypeBgImg();

    // Images of no skin, from the top of the package through the named-image
    // cache: the base screen's shadow strip and the plain check boxes.
    static std::shared_ptr<UIImage> shadowImage();
    static std::shared_ptr<UIImage> commonUncheckBox();
    static std::shared_ptr<UIImage> commonCheckedBox();
};

}
