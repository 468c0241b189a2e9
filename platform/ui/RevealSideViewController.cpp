/*
 * Slides a centre screen aside to show a side screen lying behind it, on request or under a
 * finger. placeSide installs the side screen and records its direction and offset; settle then
 * moves the centre to its open or closed position, tells the delegate and runs the side's
 * appearance calls. Touches arrive at ContainerView, which hands their positions to panBegan,
 * panMoved and panEnded, and a finished drag ends in settle as well. m_sideKind tells where the
 * side screen lies even while it is closed, whereas m_opened is None until settle opens it.
 */
#include "platform/ui/RevealSideViewController.h"

#include "platform/ui/Transition.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// A finger that moved less than this made a tap.
constexpr CGFloat kPanThreshold = 5;

}

// Receives the touches that the centre's views pass on, and every touch on
// the centre while the side is open.
class RevealSideViewController::ContainerView : public UIView {
public:
    ContainerView(RevealSideViewController& owner, const CGRect& frame)
        : UIView(frame)
        , m_owner(&owner)
    {
    }

    // Called from the controller's destructor: the view is shared and may outlive the controller,
    // and the touch handlers check m_owner for null.
    void forget() { m_owner = nullptr; }

    UIView* hitTest(CGPoint point, UIEvent* event) override
    {
        UIView* hit = UIView::hitTest(point, event);
        if (!hit || !m_owner || m_owner->m_opened == RevealSide::None || !m_owner->m_centre->isViewLoaded())
            return hit;
        // While a side is open, hits on the centre or anything inside it go to the container, so
        // the centre's own controls don't react. Hits on the side screen keep their target.
        UIView* centre = m_owner->m_centre->view().get();
        return hit == centre || hit->isDescendantOfView(centre) ? this : hit;
    }

    void touchesBegan(const UITouchSet& touches, UIEvent*) override
    {
        // Positions are taken in the container, which stays still during a drag. Measured in the
        // moving centre, each move would shift the next reading.
        if (m_owner && !touches.empty())
            m_owner->panBegan(touches.front()->locationInView(this));
    }
    void touchesMoved(const UITouchSet& touches, UIEvent*) override
    {
        if (m_owner && !touches.empty())
            m_owner->panMoved(touches.front()->locationInView(this));
    }
    void touchesEnded(const UITouchSet& touches, UIEvent*) override
    {
        if (m_owner && !touches.empty())
            m_owner->panEnded(touches.front()->locationInView(this));
    }
    void touchesCancelled(const UITouchSet& touches, UIEvent*) override
    {
        if (m_owner && !touches.empty())
            m_owner->panEnded(touches.front()->locationInView(this));
    }

private:
    RevealSideViewController* m_owner { nullptr };
};

RevealSideViewController::RevealSideViewController(std::shared_ptr<UIViewController> centre)
    : m_centre(std::move(centre))
{
    if (m_centre)
        m_centre->setParentViewController(this);
}

RevealSideViewController::~RevealSideViewController()
{
    // Asking isViewLoaded first keeps view() from building a view during destruction.
    if (isViewLoaded()) {
        if (auto* container = dynamic_cast<ContainerView*>(view().get()))
            container->forget();
    }
    for (auto* c : { &m_centre, &m_side }) {
        // A child that has since been given another parent keeps it.
        if (*c && (*c)->parentViewController() == this)
            (*c)->setParentViewController(nullptr);
    }
}

void RevealSideViewController::loadView()
{
    auto container = std::make_shared<ContainerView>(*this, UIWindow::applicationFrame(CGRectMake(0, 0, 320, 480)));
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    container->setClipsToBounds(true);
    setView(container);
    if (m_centre) {
        m_centre->view()->setFrame(container->bounds());
        container->addSubview(m_centre->view());
    }
}

CGFloat RevealSideViewController::openX() const
{
    // The centre's x when open: with a width of 320 and an offset of 50 it is 270 for Left and
    // -270 for Right. An offset wider than the view gives 0. It reads m_sideKind and m_offset, so
    // placeSide has to run first.
    CGFloat width = const_cast<RevealSideViewController*>(this)->view()->bounds().size.width;
    CGFloat travel = std::max<CGFloat>(0, width - m_offset);
    return m_sideKind == RevealSide::Left ? travel : -travel;
}

void RevealSideViewController::placeSide(std::shared_ptr<UIViewController> controller, RevealSide side, CGFloat offset)
{
    // The same controller may be passed again to change only its side or offset; it then keeps its
    // parent and its place in the view tree.
    if (m_side != controller) {
        if (m_side) {
            if (m_side->isViewLoaded())
                m_side->view()->removeFromSuperview();
            m_side->setParentViewController(nullptr);
        }
        m_side = std::move(controller);
        if (m_side)
            m_side->setParentViewController(this);
    }
    m_sideKind = side;
    m_offset = offset;
    // A null controller just removes the previous side screen.
    if (!m_side)
        return;
    CGRect b = view()->bounds();
    CGFloat width = std::max<CGFloat>(0, b.size.width - offset);
    // The side fills only the part that the centre uncovers: at width 320 and offset 50, Left
    // spans 0 to 270 and Right spans 50 to 320.
    CGRect frame = side == RevealSide::Left ? CGRectMake(0, 0, width, b.size.height) : CGRectMake(offset, 0, width, b.size.height);
    m_side->view()->setFrame(frame);
    // Index 0 puts the side behind the centre.
    if (m_side->view()->superview() != view().get())
        view()->insertSubviewAtIndex(m_side->view(), 0);
}

void RevealSideViewController::pushViewController(
    std::shared_ptr<UIViewController> controller, RevealSide onDirection, CGFloat withOffset, bool animated)
{
    if (!controller || onDirection == RevealSide::None)
        return;
    placeSide(std::move(controller), onDirection, withOffset);
    settle(true, animated);
}

void RevealSideViewController::preloadViewController(
    std::shared_ptr<UIViewController> controller, RevealSide forSide, CGFloat withOffset)
{
    // An open side is not replaced; pushViewController can do that.
    if (m_opened != RevealSide::None || forSide == RevealSide::None)
        return;
    placeSide(std::move(controller), forSide, withOffset);
}

void RevealSideViewController::popViewControllerAnimated(bool animated)
{
    if (m_opened != RevealSide::None)
        settle(false, animated);
}

void RevealSideViewController::settle(bool open, bool animated)
{
    if (!m_centre || !m_side)
        return;
    bool wasOpen = m_opened != RevealSide::None;
    bool onScreen = view()->window() != nullptr;
    // A drag has already announced the opening in panMoved, so the delegate is not told again
    // while m_panning is set.
    if (open && !wasOpen) {
        if (m_delegate && !m_panning)
            m_delegate->willOpenSide(*this, m_sideKind);
        // A closing is also reported when a drag uncovered the side but fell back before opening
        // it; willOpenSide was sent for that drag. The side's appearance calls are left out then,
        // as it never counted as open.
        if (onScreen)
            m_side->beginAppearanceTransition(true, animated);
    } else if (!open && (wasOpen || m_moved)) {
        if (m_delegate)
            m_delegate->willClose(*this);
        if (onScreen && wasOpen)
            m_side->beginAppearanceTransition(false, animated);
    }
    // Set before the transition runs, so sideDirectionOpened and hit testing follow the new state
    // while the centre is still moving.
    m_opened = open ? m_sideKind : RevealSide::None;
    CGRect frame = m_centre->view()->frame();
    frame.origin.x = open ? openX() : 0;
    auto centreView = m_centre->view();
    // The animation may end after the controller is gone, so the completion holds it weakly.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    bool changed = open != wasOpen;
    runTransition(animated, [centreView, frame] { centreView->setFrame(frame); },
        [weak, open, changed, onScreen] {
            auto self = std::static_pointer_cast<RevealSideViewController>(weak.lock());
            if (!self || !self->m_side)
                return;
            // Ends just the transitions begun above: the same two conditions, captured before
            // m_opened changed.
            if (changed && onScreen)
                self->m_side->endAppearanceTransition();
            if (!open && self->m_delegate)
                self->m_delegate->didClose(*self);
        });
}

void RevealSideViewController::panBegan(CGPoint point)
{
    // Without a side screen there is nothing to uncover, and the later pan calls return at once.
    m_panning = m_centre && m_side;
    m_moved = false;
    m_panStartX = point.x;
    // Starting from the centre's present x lets a drag on an open side continue from there, for
    // example from 270, instead of jumping to 0.
    m_centreStartX = m_panning ? m_centre->view()->frame().origin.x : 0;
}

void RevealSideViewController::panMoved(CGPoint point)
{
    if (!m_panning)
        return;
    CGFloat dx = point.x - m_panStartX;
    if (!m_moved) {
        if (std::fabs(dx) < kPanThreshold)
            return;
        m_moved = true;
        if (m_opened == RevealSide::None && m_delegate)
            m_delegate->willOpenSide(*this, m_sideKind);
    }
    CGFloat limit = openX();
    // The centre stays between closed and fully open: 0 to 270 for Left, -270 to 0 for Right.
    // Ordering the bounds with min and max matters because std::clamp needs the lower one first.
    CGFloat x = std::clamp(m_centreStartX + dx, std::min<CGFloat>(0, limit), std::max<CGFloat>(0, limit));
    CGRect frame = m_centre->view()->frame();
    frame.origin.x = x;
    m_centre->view()->setFrame(frame);
    if (m_delegate)
        m_delegate->didPanCentre(*this, view()->bounds().size.width - std::fabs(x));
}

void RevealSideViewController::panEnded(CGPoint point)
{
    if (!m_panning)
        return;
    // The last position counts too, so a quick flick without an earlier move is still seen as a
    // drag.
    panMoved(point);
    bool open;
    if (!m_moved) {
        // A tap on the centre of an open menu closes it; other taps do nothing.
        open = false;
        if (m_opened == RevealSide::None) {
            m_panning = false;
            return;
        }
    } else {
        CGFloat x = m_centre->view()->frame().origin.x;
        // The centre must be past halfway to stay open: with openX at 270, an x of 136 opens and
        // 135 closes.
        open = std::fabs(x) > std::fabs(openX()) / 2;
    }
    // settle reads m_panning and m_moved to decide which delegate calls to make, so both are
    // cleared after it.
    settle(open, true);
    m_panning = false;
    m_moved = false;
}

void RevealSideViewController::viewWillAppear(bool animated)
{
    // The centre's begin is matched by the end in viewDidAppear; the two disappearance methods
    // pair up in the same way.
    if (m_centre)
        m_centre->beginAppearanceTransition(true, animated);
}

void RevealSideViewController::viewDidAppear(bool)
{
    if (m_centre)
        m_centre->endAppearanceTransition();
}

void RevealSideViewController::viewWillDisappear(bool animated)
{
    if (m_centre)
        m_centre->beginAppearanceTransition(false, animated);
}

void RevealSideViewController::viewDidDisappear(bool)
{
    if (m_centre)
        m_centre->endAppearanceTransition();
}

}
