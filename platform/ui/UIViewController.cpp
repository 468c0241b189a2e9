/*
 * Runs the life of a screen: loads its root view on first use, passes the will- and did- calls
 * down to the children shown inside it, and slides modal screens in and out of the window. Parents
 * own their children and a presenter owns its modal screen through shared pointers, while the
 * links back up are raw pointers. A begin call records direction and animation, and the matching
 * end call reads them back. Modal work starts from the outermost parent. A separate registry,
 * guarded by its own mutex, builds screens by name.
 */
#include "platform/ui/UIViewController.h"

#include "platform/foundation/Log.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <mutex>
#include <set>
#include <utility>

namespace daymark {

namespace {

// Every screen alive, for the memory warning.
struct LiveControllers {
    std::mutex mutex;
    std::set<UIViewController*> controllers;
};

LiveControllers& liveControllers()
{
    static LiveControllers* live = new LiveControllers;  // outlives every screen
    return *live;
}

}

UIViewController::UIViewController()
{
    auto& live = liveControllers();
    std::lock_guard lock(live.mutex);
    live.controllers.insert(this);
}

// Rescans from the start after each call, because a warning may create or destroy screens and so
// change the set. With screens A, B and C, if A's warning destroys B, the next scan finds C and
// the one after finds nobody and returns.
void UIViewController::sendMemoryWarningToLiveControllers()
{
    auto& live = liveControllers();
    std::set<UIViewController*> warned;
    for (;;) {
        UIViewController* next = nullptr;
        {
            // One at a time: a screen's warning may let others go.
            std::lock_guard lock(live.mutex);
            for (auto* controller : live.controllers) {
                if (!warned.count(controller)) {
                    next = controller;
                    break;
                }
            }
        }
        if (!next)
            return;
        warned.insert(next);
        // Called without the lock: the constructor and destructor of a screen take the same
        // non-recursive mutex, so a hook that drops a screen would otherwise deadlock.
        next->didReceiveMemoryWarning();
    }
}

UIViewController::~UIViewController()
{
    {
        auto& live = liveControllers();
        std::lock_guard lock(live.mutex);
        live.controllers.erase(this);
    }
    // The view may have been given to another screen since; that screen's link must stay.
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    // A child someone else still holds no longer has this screen above it.
    for (const auto& child : m_children) {
        if (child->m_parent == this)
            child->m_parent = nullptr;
    }
    // The modal screen may outlive this one if someone else holds it, so its view leaves the
    // window and its raw link back is cleared. No appearance calls are made here.
    if (m_modal) {
        if (m_modal->isViewLoaded())
            m_modal->view()->removeFromSuperview();
        m_modal->m_presenting = nullptr;
    }
}

// An override of loadView must call setView before it asks for view(), or the two recurse. By the
// time viewDidLoad runs m_view is set, so view() is fine there.
const std::shared_ptr<UIView>& UIViewController::view()
{
    if (!m_view) {
        loadView();
        // An override of loadView may set nothing; callers still get a view.
        if (!m_view)
            setView(std::make_shared<UIView>(UIWindow::applicationFrame(CGRectMake(0, 0, 320, 480))));
        viewDidLoad();
    }
    return m_view;
}

// Passing null returns the screen to the unloaded state: the next view() runs loadView and
// viewDidLoad again.
void UIViewController::setView(std::shared_ptr<UIView> view)
{
    if (m_view && m_view->viewController() == this)
        m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(this);
}

void UIViewController::loadView()
{
    auto view = std::make_shared<UIView>(UIWindow::applicationFrame(CGRectMake(0, 0, 320, 480)));
    view->setBackgroundColor(UIColor::whiteColor());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setView(std::move(view));
}

void UIViewController::setTitle(std::string title) { m_navigationItem.title = std::move(title); }

// The search starts at the parent, so a navigation controller does not find itself.
UINavigationController* UIViewController::navigationController() const
{
    for (UIViewController* c = m_parent; c; c = c->m_parent) {
        if (auto* navigation = dynamic_cast<UINavigationController*>(c))
            return navigation;
    }
    return nullptr;
}

RevealSideViewController* UIViewController::revealSideViewController() const
{
    for (UIViewController* c = m_parent; c; c = c->m_parent) {
        if (auto* reveal = dynamic_cast<RevealSideViewController*>(c))
            return reveal;
    }
    return nullptr;
}

UIResponder* UIViewController::nextResponder() const { return m_view ? m_view->superview() : nullptr; }

void UIViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // Loads the view first, so that viewDidLoad precedes viewWillAppear and childrenInView has a
    // root view to test against.
    view();
    m_appearing = appearing;
    m_animatedTransition = animated;
    m_inTransition = true;
    // Set before the hooks run, so a hook that asks isOnScreen gets the new state.
    m_appearance = appearing ? Appearance::Appearing : Appearance::Disappearing;
    if (appearing)
        viewWillAppear(animated);
    else
        viewWillDisappear(animated);
    for (const auto& child : childrenInView())
        child->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition()
{
    // An end without a begin does nothing, so callers may end a change that was never started. Two
    // begins followed by one end give a single did- call, for the later direction.
    if (!m_inTransition)
        return;
    m_inTransition = false;
    m_appearance = m_appearing ? Appearance::Appeared : Appearance::Disappeared;
    if (m_appearing)
        viewDidAppear(m_animatedTransition);
    else
        viewDidDisappear(m_animatedTransition);
    for (const auto& child : childrenInView())
        child->endAppearanceTransition();
}

// Containment ------------------------------------------------------------------

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child)
{
    if (!child || child.get() == this || child->m_parent == this)
        return;
    // Leaving the old parent first keeps the child out of two lists at once.
    if (child->m_parent)
        child->removeFromParentViewController();
    child->m_parent = this;
    m_children.push_back(child);
}

void UIViewController::removeFromParentViewController()
{
    UIViewController* parent = std::exchange(m_parent, nullptr);
    if (!parent)
        return;
    // The parent's list may hold the last reference to this screen, so no member may be touched
    // after this.
    std::erase_if(parent->m_children, [this](const auto& child) { return child.get() == this; });
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::childrenInView() const
{
    // A list of owning copies, so hooks called while walking it may add or remove children.
    std::vector<std::shared_ptr<UIViewController>> inView;
    if (!m_view)
        return inView;
    for (const auto& child : m_children) {
        if (child->isViewLoaded() && child->m_view->isDescendantOfView(m_view.get()))
            inView.push_back(child);
    }
    return inView;
}

void UIViewController::transitionFromViewController(const std::shared_ptr<UIViewController>& from,
    const std::shared_ptr<UIViewController>& to, UIView& container, const CGRect& frame)
{
    // Read before any hook runs. Off screen, no will- calls are made here, and a child brought in
    // hears them when this screen next appears.
    const bool onScreen = isOnScreen();
    const bool leaving = from && from != to && from->isViewLoaded() && m_view && from->m_view->isDescendantOfView(m_view.get());
    const bool coming = to && to != from;
    if (leaving && onScreen)
        from->beginAppearanceTransition(false, false);
    if (coming && onScreen)
        to->beginAppearanceTransition(true, false);
    if (leaving)
        from->m_view->removeFromSuperview();
    if (to) {
        container.addSubview(to->view());
        to->view()->setFrame(frame);
    }
    // A child that left while this screen was going ends its own change.
    if (leaving)
        from->endAppearanceTransition();
    // If this screen is still appearing, the child's view now lies inside it, and this screen's
    // own endAppearanceTransition delivers the did- call.
    if (coming && m_appearance == Appearance::Appeared)
        to->endAppearanceTransition();
}

// Follows parents but not presenters, so from inside a modal screen it stops at that modal
// screen's own root.
UIViewController* UIViewController::outermost()
{
    UIViewController* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c;
}

std::shared_ptr<UIViewController> UIViewController::modalViewController() const
{
    return const_cast<UIViewController*>(this)->outermost()->m_modal;
}

UIViewController* UIViewController::presentingViewController() const
{
    return const_cast<UIViewController*>(this)->outermost()->m_presenting;
}

void UIViewController::presentModalViewController(std::shared_ptr<UIViewController> controller, bool animated)
{
    if (!controller)
        return;
    // A screen that already shows a modal screen presents from the top one.
    UIViewController* presenter = outermost();
    // If R shows A and a child of R presents B, the walk goes from R to A, and A becomes the
    // presenter of B.
    while (presenter->m_modal)
        presenter = presenter->m_modal.get();
    // Checked before any state changes, so a refused presentation leaves both screens as they
    // were.
    UIWindow* window = presenter->isViewLoaded() ? presenter->view()->window() : nullptr;
    if (!window) {
        logLine("presentModalViewController: the presenting screen is not on screen");
        return;
    }
    presenter->view()->endEditing(true);
    presenter->m_modal = controller;
    controller->m_presenting = presenter;
    std::shared_ptr<UIView> modalView = controller->view();
    CGRect frame = UIWindow::applicationFrame(window->bounds());
    presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // An animated screen starts just below the window and slides up: in a window 480 high, y runs
    // from 480 to the frame's own y.
    CGRect start = frame;
    if (animated)
        start.origin.y = window->bounds().size.height;
    modalView->setFrame(start);
    window->addSubview(modalView);
    window->keepOverlaysInFront();
    std::weak_ptr<UIViewController> weakPresenter = presenter->weak_from_this();
    runTransition(animated, [modalView, frame] { modalView->setFrame(frame); },
        [weakPresenter, controller] {
            auto presenter = weakPresenter.lock();
            // If the modal screen was dismissed before the slide ended, hiding the presenter now
            // would leave it hidden with nothing on top.
            if (!presenter || presenter->m_modal != controller)
                return;
            presenter->view()->setHidden(true);
            presenter->endAppearanceTransition();
            controller->endAppearanceTransition();
        });
}

// With R showing A and A showing B, a call on B or on A closes B, while a call on R closes A and B
// together.
void UIViewController::dismissModalViewControllerAnimated(bool animated)
{
    UIViewController* root = outermost();
    if (root->m_modal)
        root->dismissModal(animated);
    else if (root->m_presenting)
        root->m_presenting->dismissModal(animated);
}

void UIViewController::dismissModal(bool animated)
{
    // Emptied before any hook runs, so a second dismissal finds nothing to do and a pending
    // presentation fails its check.
    std::shared_ptr<UIViewController> modal = std::move(m_modal);
    m_modal.reset();
    if (!modal)
        return;
    // Screens the modal screen presented in turn go with it.
    for (auto inner = std::move(modal->m_modal); inner; inner = std::move(inner->m_modal)) {
        inner->m_presenting = nullptr;
        if (inner->isViewLoaded())
            inner->view()->removeFromSuperview();
    }
    std::shared_ptr<UIView> modalView = modal->view();
    modalView->endEditing(true);
    // Shown again before the slide, since the view beneath is uncovered as the modal view moves
    // down.
    view()->setHidden(false);
    modal->beginAppearanceTransition(false, animated);
    beginAppearanceTransition(true, animated);
    CGRect end = modalView->frame();
    if (UIWindow* window = modalView->window())
        end.origin.y = window->bounds().size.height;
    std::weak_ptr<UIViewController> weakSelf = weak_from_this();
    runTransition(animated, [modalView, end] { modalView->setFrame(end); },
        [weakSelf, modal, modalView] {
            modalView->removeFromSuperview();
            modal->m_presenting = nullptr;
            modal->endAppearanceTransition();
            if (auto self = weakSelf.lock())
                self->endAppearanceTransition();
        });
}

// Registry --------------------------------------------------------------------

ViewControllerRegistry& ViewControllerRegistry::shared()
{
    static ViewControllerRegistry registry;
    return registry;
}

void ViewControllerRegistry::registerClass(const std::string& className, Builder builder)
{
    std::lock_guard lock(m_mutex);
    m_builders[className] = std::move(builder);
}

void ViewControllerRegistry::unregisterClass(const std::string& className)
{
    std::lock_guard lock(m_mutex);
    m_builders.erase(className);
}

bool ViewControllerRegistry::hasClass(const std::string& className) const
{
    std::lock_guard lock(m_mutex);
    return m_builders.contains(className);
}

// Returns a copy, so the caller can keep it after the name is replaced or unregistered.
ViewControllerRegistry::Builder ViewControllerRegistry::builderOf(const std::string& className) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_builders.find(className);
    return found == m_builders.end() ? Builder {} : found->second;
}

std::shared_ptr<UIViewController> ViewControllerRegistry::controllerWithClassName(const std::string& className) const
{
    Builder builder;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_builders.find(className);
        if (it == m_builders.end())
            return nullptr;
        // Copied out so the builder runs without the lock and may itself use the registry.
        builder = it->second;
    }
    // An empty builder can be registered, and calling one would throw.
    if (!builder)
        return nullptr;
    auto controller = builder();
    // A name already set by the builder is kept, for instance when it made the screen through the
    // registry under another name.
    if (controller && controller->registeredClassName().empty())
        controller->setRegisteredClassName(className);
    return controller;
}

}
