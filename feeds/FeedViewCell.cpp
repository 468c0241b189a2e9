/*
 * Builds and fills the row of one content. The constructor makes the subviews without a size; fill
 * puts in the item's texts and pictures with the colours of the given screen, and records whether
 * a picture is shown. layoutSubviews reads that flag to place the text column, so fill ends by
 * asking for a new layout. Rows are recycled through the table under one identifier, so fill has
 * to overwrite what the last item left behind.
 */
#include "feeds/FeedViewCell.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/FeedItem.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "shell/SkinManager.h"

namespace daymark {

namespace {

constexpr CGFloat pictureSide = 70;
constexpr CGFloat margin = 10;

std::shared_ptr<UILabel> makeLabel(CGFloat size, bool bold)
{
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}

FeedViewCell::FeedViewCell() : UITableViewCell(UITableViewCellStyle::Default, identifier)
{
    setFrame(CGRectMake(0, 0, 320, rowHeight));
    m_imgView = std::make_shared<UIImageView>(CGRectZero);
    m_titleLbl = makeLabel(15, true);
    m_titleLbl->setAdjustsFontSizeToFitWidth(false);
    m_dateLbl = makeLabel(12, false);
    m_typeImageView = std::make_shared<UIImageView>(CGRectZero);
    m_typeLbl = makeLabel(12, false);
    m_retweetImageView = std::make_shared<UIImageView>(CGRectZero);
    m_countLbl = makeLabel(12, false);
    m_countLbl->setTextAlignment(UITextAlignment::Right);
    m_lineView = std::make_shared<UIView>(CGRectZero);
    // The list type is spelled out because the parts are pointers to different classes. The line
    // goes in last and so lies on top.
    for (const std::shared_ptr<UIView>& part : std::initializer_list<std::shared_ptr<UIView>> { m_imgView, m_titleLbl,
             m_dateLbl, m_typeImageView, m_typeLbl, m_retweetImageView, m_countLbl, m_lineView })
        contentView()->addSubview(part);
}

std::shared_ptr<FeedViewCell> FeedViewCell::dequeueOrMake(UITableView& tableView)
{
    if (auto reused = std::dynamic_pointer_cast<FeedViewCell>(tableView.dequeueReusableCellWithIdentifier(identifier)))
        return reused;
    return std::make_shared<FeedViewCell>();
}

std::string FeedViewCell::dateText(NSDate start, NSDate end)
{
    // On one day, 86399 seconds between the two (23:59:59) mean a whole day, while 09:00 to 10:30
    // shows the day with 09:00. An end at 00:00 of the next day already counts as another day and
    // gives the 至 form.
    if (getDatePart(start) == getDatePart(end)) {
        if (end.timeIntervalSinceDate(start) == 86399)
            return fullStyleDate(start);
        return fullStyleDateTime(start);
    }
    return fullStyleDate(start) + " 至 " + fullStyleDate(end);
}

void FeedViewCell::fill(const FeedItem& item, Screen screen)
{
    m_titleLbl->setText(item.title);
    // Unless both dates are there the text is emptied, which also clears the old date of a reused
    // row.
    m_dateLbl->setText(item.startDate && item.endDate ? dateText(*item.startDate, *item.endDate) : std::string());
    m_typeLbl->setText(item.typeStr);
    const bool liked = item.likeCount != 0;
    m_retweetImageView->setHidden(!liked);
    m_countLbl->setHidden(!liked);
    m_countLbl->setText(liked ? std::to_string(item.likeCount) : std::string());

    m_showsPicture = screen == Screen::CategoryContents || item.feedType == 1;
    m_imgView->setHidden(!m_showsPicture);
    if (m_showsPicture)
        setImageWithURL(*m_imgView, item.imgUrl, UIImage::imageNamed("feed_placehold.png"));

    // The shadow and clear backgrounds set in this branch are not undone in the other one, so a
    // cell has to stay with one screen.
    if (screen == Screen::FriendLikes) {
        auto text = UIColor::colorWithRed(84 / 255.0, 106 / 255.0, 124 / 255.0, 1);
        m_titleLbl->setTextColor(text);
        m_titleLbl->setShadowColor(UIColor::whiteColor());
        m_titleLbl->setShadowOffset(CGSizeMake(0, 1));
        for (const auto& label : { m_dateLbl, m_typeLbl, m_countLbl })
            label->setTextColor(text);
        m_typeImageView->setImage(UIImage::imageNamed("friend_detail_type.png"));
        m_retweetImageView->setImage(UIImage::imageNamed("friend_detail_heart.png"));
        m_lineView->setBackgroundColor(UIColor::colorWithRed(215 / 255.0, 215 / 255.0, 215 / 255.0, 1));
        setBackgroundColor(UIColor::clearColor());
        contentView()->setBackgroundColor(UIColor::clearColor());
    } else {
        m_titleLbl->setTextColor(SkinManager::mainTextColor());
        for (const auto& label : { m_dateLbl, m_typeLbl, m_countLbl })
            label->setTextColor(SkinManager::helperTextColor());
        m_typeImageView->setImage(SkinManager::feedTypeIconImage());
        m_retweetImageView->setImage(SkinManager::retweetBtnImage());
        m_lineView->setBackgroundColor(
            screen == Screen::FeedsHome ? SkinManager::feedCellSepColor() : SkinManager::monthViewSepColor());
    }
    setNeedsLayout();
}

void FeedViewCell::layoutSubviews()
{
    UITableViewCell::layoutSubviews();
    const CGFloat width = bounds().size.width;
    const CGFloat height = bounds().size.height;
    CGFloat x = margin;
    // With a picture the text starts at 10 + 70 + 8 = 88 and is 222 wide in a 320 wide cell;
    // without one it starts at 10 and is 300 wide.
    if (m_showsPicture) {
        m_imgView->setFrame(CGRectMake(margin, (height - pictureSide) / 2, pictureSide, pictureSide));
        x += pictureSide + 8;
    }
    const CGFloat textWidth = width - x - margin;
    m_titleLbl->setFrame(CGRectMake(x, 8, textWidth, 22));
    m_dateLbl->setFrame(CGRectMake(x, 33, textWidth, 18));
    m_typeImageView->setFrame(CGRectMake(x, 58, 16, 16));
    // The right edge is width - 70 with or without a picture, since x cancels out: 108 + 142 = 250
    // and 30 + 220 = 250.
    m_typeLbl->setFrame(CGRectMake(x + 20, 57, textWidth - 80, 18));
    m_countLbl->setFrame(CGRectMake(width - margin - 40, 57, 40, 18));
    m_retweetImageView->setFrame(CGRectMake(width - margin - 62, 58, 16, 16));
    m_lineView->setFrame(CGRectMake(0, height - 1, width, 1));
}

}
