/*
 * Turns an alert into a waiting panel by hiding the alert's own background and showing a picture,
 * a spinner and a message instead. The constructor builds the three subviews and starts the
 * spinner, and layoutSubviews sizes the alert to the picture and places the others around its
 * centre. initWithLabel makes a panel with its text already set, while updateMessage queues a
 * later text for the main thread.
 */
#include "shell/UISyncAlertView.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

namespace daymark {

namespace {

constexpr CGSize kFallbackPanelSize { 200, 110 };

}

std::shared_ptr<UIImage> UISyncAlertView::backgroundImage()
{
    if (auto image = UIImage::imageNamed("SyncBg.png"))
        return image;
    // Not opaque, so the corners outside the 10 point rounding stay transparent. At scale 2 the
    // 200 by 110 points become 400 by 220 pixels.
    UIGraphicsBeginImageContextWithOptions(kFallbackPanelSize, false, 2);
    UIColor::colorWithWhite(0, 0.75)->setFill();
    UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, kFallbackPanelSize.width, kFallbackPanelSize.height), 10)
        ->fill();
    // The image must be taken before the context ends, and each begin needs its end.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

std::shared_ptr<UISyncAlertView> UISyncAlertView::initWithLabel(const std::string& message)
{
    auto alert = std::make_shared<UISyncAlertView>();
    alert->m_progressMessage->setText(message);
    alert->m_progressMessage->sizeToFit();
    return alert;
}

UISyncAlertView::UISyncAlertView()
    : m_backgroundImageView(std::make_shared<UIImageView>(backgroundImage()))
    , m_progressMessage(std::make_shared<UILabel>())
    , m_activityIndicator(std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge))
{
    setBackgroundColor(UIColor::clearColor());
    m_backgroundImageView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin
        | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin
        | UIViewAutoresizingFlexibleBottomMargin);
    addSubview(m_backgroundImageView);
    m_progressMessage->setFont(UIFont::boldSystemFontOfSize(13));
    // A little lighter than the light grey, which read at 4.3:1 on the
    // panel's slate.
    m_progressMessage->setTextColor(UIColor::colorWithWhite(0.7, 1));
    m_progressMessage->setBackgroundColor(UIColor::clearColor());
    m_progressMessage->setTextAlignment(UITextAlignment::Center);
    addSubview(m_progressMessage);
    addSubview(m_activityIndicator);
    m_activityIndicator->startAnimating();
}

void UISyncAlertView::show()
{
    UIAlertView::show();
    // Asked for after the base's show, so the layout covers whatever that call set up.
    setNeedsLayout();
}

void UISyncAlertView::dismiss() { dismissWithClickedButtonIndex(0, true); }

void UISyncAlertView::updateMessage(const std::string& text)
{
    // The queued block holds the label weakly, so it neither keeps the panel's label alive nor
    // touches one that has gone. The text is copied, because the caller's string may end before
    // the block runs.
    std::weak_ptr<UILabel> label = m_progressMessage;
    dispatchMainAsync([label, text] {
        if (auto shown = label.lock()) {
            shown->setText(text);
            shown->sizeToFit();
        }
    });
}

void UISyncAlertView::layoutSubviews()
{
    m_progressMessage->sizeToFit();
    const auto& image = m_backgroundImageView->image();
    const CGSize picture = image ? image->size() : CGSizeZero;
    // Resizes only on a difference, so a layout pass at the right size does not ask for another.
    // The centre is put back afterwards so that the panel stays in place.
    if (bounds().size.width != picture.width || bounds().size.height != picture.height) {
        const CGPoint centre = center();
        setBounds(CGRectMake(0, 0, picture.width, picture.height));
        setCenter(centre);
    }
    m_backgroundImageView->setFrame(CGRectMake(0, 0, picture.width, picture.height));
    const CGSize label = m_progressMessage->frame().size;
    // On the 200 by 110 fallback, a label of 80 by 16 lands at x 60 and y 47 + 35 = 82.
    m_progressMessage->setFrame(CGRectMake((picture.width - label.width) / 2, (picture.height - label.height) / 2 + 35,
        label.width, label.height));
    const CGSize spinner = m_activityIndicator->frame().size;
    // On the same panel, a spinner of 37 by 37 lands at x 81.5 and y 36.5 - 10 = 26.5.
    m_activityIndicator->setFrame(CGRectMake((picture.width - spinner.width) / 2,
        (picture.height - spinner.height) / 2 - 10, spinner.width, spinner.height));
    // The plain alert's own panel stays behind, unseen.
    backgroundView()->setHidden(true);
    bringSubviewToFront(m_activityIndicator.get());
    bringSubviewToFront(m_progressMessage.get());
}

void UISyncAlertView::drawRect(const CGRect&) { }

}
