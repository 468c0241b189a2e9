/*
 * Runs the hint overlay as a small state machine: the type picks the first picture and button, and
 * each press of the button either takes the overlay away or moves on to the next picture. The
 * constructor only builds the two subviews, so customInit has to follow once the type is set; it
 * resets the step and fills them. Types 1 and 3 end at the first press, type 2 at the third.
 * Frames carry over between steps, so some placements are offsets from where the picture and
 * button already stand.
 */
#include "shell/HintsView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

namespace daymark {

namespace {

// The picture and the button as the overlay starts: the picture over the
// whole screen under the status bar, the button in the middle.
constexpr CGRect kPictureFrame { { 0, 0 }, { 320, 480 } };
constexpr CGRect kButtonFrame { { 76, 400 }, { 168, 48 } };

}

HintsView::HintsView()
    : UIView(CGRectMake(0, 0, 320, 480))
{
    setBackgroundColor(UIColor::clearColor());
    m_bgVw = std::make_shared<UIImageView>(kPictureFrame);
    addSubview(m_bgVw);
    m_actionBtn = std::make_shared<UIButton>(kButtonFrame);
    m_actionBtn->addTarget(this, [this](UIControl&) { action(); }, UIControlEventTouchUpInside);
    addSubview(m_actionBtn);
}

// A null button frame leaves the button where it stands; the picture's frame is replaced on each
// call.
void HintsView::show(const CGRect& picture, const char* pictureName, const CGRect* button, const char* buttonImage)
{
    m_bgVw->setFrame(picture);
    m_bgVw->setImage(UIImage::imageNamed(pictureName));
    if (button)
        m_actionBtn->setFrame(*button);
    m_actionBtn->setImage(UIImage::imageNamed(buttonImage), UIControlStateNormal);
}

void HintsView::customInit()
{
    m_hintsStep = 0;
    switch (m_hintsType) {
    case 1: {
        CGRect picture = m_bgVw->frame();
        // From the starting y of 0 this gives -4 on the first day of a month and -20 on other
        // days. The shift is relative, so it counts on a picture still at its starting frame.
        picture.origin.y -= dateInformation(NSDate::date()).day == 1 ? 4 : 20;
        picture.size = CGSizeMake(320, 480);
        show(picture, "hints_list_view.png", nullptr, "hints_done.png");
        break;
    }
    case 2: {
        CGRect button = CGRectMake(77, 170, 168, 48);
        show(CGRectMake(0, -20, 320, 480), "hints_month_view_1.png", &button, "hints_next.png");
        break;
    }
    case 3: {
        CGRect picture = m_bgVw->frame();
        picture.origin.y += 20;
        CGRect button = m_actionBtn->frame();
        // From the starting y of 400 the button moves to 448.
        button.origin.y += 48;
        show(picture, "hints_note_view.png", &button, "hints_done.png");
        break;
    }
    default:
        break;
    }
}

void HintsView::action()
{
    if (m_hintsType == 1 || m_hintsType == 3) {
        removeFromSuperview();
    } else if (m_hintsType == 2) {
        // Raised before it is read, so the first press shows step 1 and the third finds step 3 and
        // closes.
        ++m_hintsStep;
        monthViewNextHint();
    }
}

void HintsView::monthViewNextHint()
{
    if (m_hintsStep == 1) {
        CGRect button = CGRectMake(77, 390, 168, 48);
        show(m_bgVw->frame(), "hints_month_view_2.png", &button, "hints_next.png");
    } else if (m_hintsStep == 2) {
        CGRect picture = m_bgVw->frame();
        CGRect button = m_actionBtn->frame();
        // A row count other than 4, 5 or 6 keeps the frames of step 1: the picture at y -20 and
        // the button at y 390.
        if (m_monthVwRows == 6) {
            picture = CGRectMake(0, -17, 320, 560);
            button = CGRectMake(70, 55, 179, 48);
        } else if (m_monthVwRows == 5) {
            picture = CGRectMake(0, -55, 320, 560);
            button = CGRectMake(70, 30, 179, 48);
        } else if (m_monthVwRows == 4) {
            picture = CGRectMake(0, -96, 320, 560);
            button = CGRectMake(30, 65, 179, 48);
        }
        show(picture, "hints_month_view_3.png", &button, "hints_done.png");
    } else if (m_hintsStep == 3) {
        removeFromSuperview();
    }
}

}
