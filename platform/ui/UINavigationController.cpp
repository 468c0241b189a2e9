/*
 * Keeps a stack of screens and shows the top one's view in a content view that lies under the bar.
 * Push, pop and setViewControllers() first bring the stack and the parent links up to date, then
 * hand the old and the new top to transition(), which slides the views, makes the appearance calls
 * and refreshes the bar. Until loadView() has run there is nothing to slide, so loadView() puts in
 * whichever screen is on top by then. Callbacks that run later hold the controller weakly and look
 * at its state again before they act on it.
 */
#include "platform/ui/UINavigationController.h"

#include "platform/ui/Transition.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace daymark {

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> rootViewController)
{
    if (rootViewController) {
        adopt(rootViewController);
        // Comes after adopt(), because the move leaves rootViewController empty.
        m_stack.push_back(std::move(rootViewController));
    }
}

UINavigationController::~UINavigationController()
{
    for (auto& controller : m_stack) {
        // A screen can outlive this container through another owner, so its link back is cleared
        // here. One that has since been given a different parent keeps it.
        if (controller->parentViewController() == this)
            controller->setParentViewController(nullptr);
    }
}

std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(
    std::shared_ptr<UIViewController> rootViewController)
{
    return std::make_shared<UINavigationController>(std::move(rootViewController));
}

void UINavigationController::adopt(const std::shared_ptr<UIViewController>& controller)
{
    controller->setParentViewController(this);
}

UINavigationBar& UINavigationController::navigationBar()
{
    // Asking for the view runs loadView() on first use, and that is what creates m_bar; without
    // this call the line below could dereference null.
    view();
    return *m_bar;
}

void UINavigationController::loadView()
{
    auto container = std::make_shared<UIView>(UIWindow::applicationFrame(CGRectMake(0, 0, 320, 480)));
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    container->setClipsToBounds(true);
    CGSize size = container->bounds().size;
    m_content = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
    m_content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    m_bar = std::make_shared<UINavigationBar>(CGRectMake(0, 0, size.width, UINavigationBar::kHeight));
    m_bar->setHidden(m_barHidden);
    // The content goes in first so that the bar lies above it.
    container->addSubview(m_content);
    container->addSubview(m_bar);
    setView(container);
    // Screens pushed before the view existed were skipped by transition(), so the current top is
    // put in place here, without a slide.
    if (auto top = topViewController()) {
        top->view()->setFrame(contentFrame());
        m_content->addSubview(top->view());
    }
    updateNavigationBar();
}

// Needs m_content, so it may be called only once loadView() has made it. With the bar shown, a
// content of 320 by 480 gives a frame at y 44 that is 436 high; a content lower than the bar gives
// height 0, not a negative one.
CGRect UINavigationController::contentFrame() const
{
    CGRect b = m_content->bounds();
    if (m_barHidden)
        return b;
    return CGRectMake(0, UINavigationBar::kHeight, b.size.width, std::max<CGFloat>(0, b.size.height - UINavigationBar::kHeight));
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const
{
    return m_stack.empty() ? nullptr : m_stack.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const
{
    if (auto modal = modalViewController())
        return modal;
    return topViewController();
}

void UINavigationController::updateNavigationBar()
{
    // Before loadView() there is no bar to fill. Nothing is lost, as loadView() ends by calling
    // this method.
    if (!m_bar)
        return;
    auto top = topViewController();
    if (!top) {
        m_bar->showItem({}, {}, nullptr);
        return;
    }
    std::string backTitle;
    if (m_stack.size() > 1) {
        const auto& below = m_stack[m_stack.size() - 2];
        // An untitled screen below still needs some text here, since an empty backTitle tells the
        // bar that there is nothing to go back to.
        backTitle = below->title().empty() ? "返回" : below->title();
    }
    // The controller owns the bar, so a strong pointer held in the bar's callback would keep both
    // alive in a cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_bar->showItem(top->navigationItem(), backTitle, [weak] {
        if (auto self = std::static_pointer_cast<UINavigationController>(weak.lock()))
            self->popViewControllerAnimated(true);
    });
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    m_barHidden = hidden;
    // The flag alone is enough here: loadView() reads it when it creates the bar.
    if (!isViewLoaded())
        return;
    auto top = topViewController();
    // Shown for both directions, or a slide in or out could not be seen. The bar moves between y 0
    // and y -44, and is hidden again only once it has slid out.
    m_bar->setHidden(false);
    CGRect barFrame = m_bar->frame();
    barFrame.origin.y = hidden ? -UINavigationBar::kHeight : 0;
    // Already the frame to end at, as contentFrame() reads the m_barHidden set above.
    CGRect content = contentFrame();
    auto bar = m_bar;
    runTransition(animated,
        [bar, barFrame, top, content] {
            bar->setFrame(barFrame);
            if (top && top->isViewLoaded())
                top->view()->setFrame(content);
        },
        [bar, weak = weak_from_this(), hidden] {
            auto self = std::static_pointer_cast<UINavigationController>(weak.lock());
            // A newer call may have reversed this one during the slide. If the bar is hidden and
            // then shown again before the first slide ends, the first completion finds m_barHidden
            // false and must not hide it.
            if (self && self->m_barHidden == hidden)
                bar->setHidden(hidden);
        });
}

void UINavigationController::transition(
    std::shared_ptr<UIViewController> from, std::shared_ptr<UIViewController> to, bool animated, bool forward)
{
    // The bar is refreshed even when the top stays the same, because the screen below it, and with
    // it the back title, may have changed.
    if (!isViewLoaded() || from == to) {
        updateNavigationBar();
        return;
    }
    // Only a container on screen makes appearance calls.
    bool onScreen = view()->window() != nullptr;
    CGRect frame = contentFrame();
    CGFloat width = frame.size.width;
    std::shared_ptr<UIView> toView = to ? to->view() : nullptr;
    // A leaving screen whose view was never loaded has nothing to slide, and calling view() would
    // load it for no use.
    std::shared_ptr<UIView> fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    if (from && onScreen)
        from->beginAppearanceTransition(false, animated);
    if (to && onScreen)
        to->beginAppearanceTransition(true, animated);
    if (to && topViewController() != to) {
        // The arriving screen pushed or popped another one as it was about
        // to appear: that change has already put its own screen in place,
        // and bringing this one's view in now would cover it. Only the
        // leaving screen is left to go.
        if (fromView) {
            fromView->endEditing(true);
            if (topViewController() != from)
                fromView->removeFromSuperview();
        }
        // Matches the begin call already made above for the leaving screen.
        if (from && onScreen)
            from->endAppearanceTransition();
        updateNavigationBar();
        return;
    }
    if (toView) {
        // With a width of 320, a pushed view starts at x 320 while the old one ends at -160; on a
        // pop the uncovered view starts at -160 and the old one leaves to 320.
        toView->setFrame(animated ? CGRectOffset(frame, forward ? width : -width / 2, 0) : frame);
        // A pushed view covers the old one. A view that is popped to goes beneath, so that the
        // leaving one uncovers it as it slides off.
        if (forward || !fromView)
            m_content->addSubview(toView);
        else
            m_content->insertSubviewBelowSubview(toView, fromView.get());
    }
    if (fromView)
        fromView->endEditing(true);
    updateNavigationBar();
    runTransition(animated,
        [toView, fromView, frame, forward, width] {
            if (toView)
                toView->setFrame(frame);
            if (fromView)
                fromView->setFrame(CGRectOffset(frame, forward ? -width / 2 : width, 0));
        },
        [weak = weak_from_this(), from, to, fromView, onScreen] {
            // A screen that came back on top meanwhile keeps its view.
            auto self = std::static_pointer_cast<UINavigationController>(weak.lock());
            // If the controller is gone by now, there is no stack to compare with and the view is
            // removed too.
            if (fromView && !(self && self->topViewController() == from))
                fromView->removeFromSuperview();
            if (from && onScreen)
                from->endAppearanceTransition();
            if (to && onScreen)
                to->endAppearanceTransition();
        });
}

void UINavigationController::pushViewController(std::shared_ptr<UIViewController> controller, bool animated)
{
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    // Read before the push, since topViewController() answers with the end of the stack.
    auto from = topViewController();
    adopt(controller);
    m_stack.push_back(controller);
    transition(from, controller, animated, true);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated)
{
    if (m_stack.size() < 2)
        return nullptr;
    // The old top is the only screen above the target, so it is the one popped.
    auto popped = popToViewController(m_stack[m_stack.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.back();
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated)
{
    if (m_stack.empty())
        return {};
    return popToViewController(m_stack.front().get(), animated);
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const UIViewController* controller, bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](const auto& c) { return c.get() == controller; });
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    // Copied before the erase to keep the screens alive. Popping to B from A, B, C, D gives C and
    // D: D slides out, while C's view is taken away at once.
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, m_stack.end());
    m_stack.erase(it + 1, m_stack.end());
    auto from = popped.back();
    for (auto& c : popped) {
        if (c->parentViewController() == this)
            c->setParentViewController(nullptr);
        // Screens between the two never showed; their views just leave.
        if (c != from && c->isViewLoaded())
            c->view()->removeFromSuperview();
    }
    transition(from, topViewController(), animated, false);
    return popped;
}

// Screens in both lists keep their parent. Going from A, B, C to A, D clears the parents of B and
// C, removes B's view at once and slides from C to D.
void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated)
{
    auto from = topViewController();
    for (auto& c : m_stack) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            if (c->parentViewController() == this)
                c->setParentViewController(nullptr);
            // The old top's view is left in place for transition() to slide out.
            if (c != from && c->isViewLoaded())
                c->view()->removeFromSuperview();
        }
    }
    m_stack = std::move(controllers);
    for (auto& c : m_stack)
        adopt(c);
    // Slides as a push does, even if the new top was already lower in the old stack.
    transition(from, topViewController(), animated, true);
}

// The four overrides below pair up: will starts the top screen's appearance transition and did
// ends it.
void UINavigationController::viewWillAppear(bool animated)
{
    if (auto top = topViewController())
        top->beginAppearanceTransition(true, animated);
}

void UINavigationController::viewDidAppear(bool)
{
    if (auto top = topViewController())
        top->endAppearanceTransition();
}

void UINavigationController::viewWillDisappear(bool animated)
{
    if (auto top = topViewController())
        top->beginAppearanceTransition(false, animated);
}

void UINavigationController::viewDidDisappear(bool)
{
    if (auto top = topViewController())
        top->endAppearanceTransition();
}

}
