#include "views/WeekTileView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "shell/SkinManager.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kNumberTop = 18;
constexpr CGFloat kCaptionTop = 58;
constexpr CGFloat kFlagSize = 19;

}

WeekTileView::WeekTileView(const CGRect& frame)
    : MonthTileView(frame)
    , m_firstWeekday(static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday")))
{
}

std::string WeekTileView::getWeekdayStrWithIndex(std::int32_t index) const
{
    static const char* const mondayFirst[] = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" };
    static const char* const sundayFirst[] = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    if (index < 0 || index > 6)
        return {};
    return NSLocalizedString((m_firstWeekday == 0 ? mondayFirst : sundayFirst)[index], "");
}

void WeekTileView::drawRect(const CGRect& rect)
{
    (void)rect;
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const bool white = SkinManager::skinIndex() == SkinManager::White;
    const CGSize size = bounds().size;
    auto setColor = [&](const std::shared_ptr<UIColor>& color) {
        context->setFillColorWithColor(color);
        context->setStrokeColorWithColor(color);
    };

    if (isSelected()) {
        setColor(SkinManager::highlightTextColor());
        context->fillRect(CGRectMake(0, 0, size.width, size.height));
    }
    if (isMarked()) {
        auto mark = isSelected() ? SkinManager::monthViewSelectDateFlagImage() : SkinManager::monthViewFlagImage();
        if (mark)
            mark->drawInRect(white ? CGRectMake(2, 1, 4, 4) : CGRectMake(5, 20, 4, 4));
    }

    // The other skins set the name on a band of the text colour, as wide as
    // the name with a little room (a name of three characters is wider
    // than the band the month grid's two-character names need).
    // A holiday or workday flag takes the tile's top right corner, a
    // triangle whose edge leaves the band's first five points: the name
    // then keeps to the room left of it, in a smaller size.
    const std::string flag = holidayFlagImageName();
    const std::string name = getWeekdayStrWithIndex(m_weekday);
    const auto nameFont = UIFont::boldSystemFontOfSize(flag.empty() ? 12 : 9);
    const CGRect nameBand = CGRectMake(0, 3, flag.empty() ? size.width : size.width - kFlagSize + 5, 14);
    if (!white) {
        const CGFloat room = nameBand.size.width;
        const CGFloat band = std::min(room - 2, std::max<CGFloat>(flag.empty() ? 34 : 0, std::ceil(sizeWithFont(name, *nameFont).width) + 4));
        setColor(SkinManager::mainTextColor());
        context->fillRect(CGRectMake((room - band) / 2, nameBand.origin.y, band, nameBand.size.height));
    }
    // The white name reads only on its band: its glyphs sit in the band's
    // middle, where the line box hung from the top let their feet out.
    setColor(!white || isSelected() ? UIColor::whiteColor() : SkinManager::mainTextColor());
    drawInkCentredInRect(name, nameBand, *nameFont, UITextAlignment::Center);

    // The skins' day fonts are 36 points: their line is taller than the
    // 40 points between the name and the caption, so the digits' ink is
    // centred in that band rather than the line hung from its top.
    auto dayFont = SkinManager::listViewTextFont();
    const CGRect digits = textMeasurer().inkBounds("0123456789", *dayFont);
    const CGFloat dayTop = kNumberTop + (kCaptionTop - kNumberTop - digits.size.height) / 2 - digits.origin.y;
    setColor(dayNumberColor());
    drawInRect(std::to_string(gregorianDate().day), CGRectMake(0, dayTop, size.width, size.height - dayTop), *dayFont,
        UILineBreakMode::Clip, UITextAlignment::Center);

    setColor(captionColor());
    drawInRect(helperDict()["name"].stringValue(), CGRectMake(0, kCaptionTop, size.width, size.height - kCaptionTop),
        *UIFont::boldSystemFontOfSize(10), UILineBreakMode::Clip, UITextAlignment::Center);

    if (!flag.empty()) {
        if (auto image = UIImage::imageNamed(flag))
            image->drawInRect(CGRectMake(size.width - kFlagSize, 0, kFlagSize, kFlagSize));
    }
}

}
