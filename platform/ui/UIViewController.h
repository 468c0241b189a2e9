#pragma once

#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class UINavigationController;
class RevealSideViewController;

enum class UIInterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// A screen: owns its root view, made on first use (loadView, then
// viewDidLoad), and hears when it comes and goes. Containers (the
// navigation controller, the side menu, the window, modal presentation)
// make the appearance calls in the kit's order: the screen that leaves
// hears will-disappear before the one that comes hears will-appear; the
// did- calls follow when the change is over, in the same order.
class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController();
    ~UIViewController() override;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The root view, loaded when first asked for.
    const std::shared_ptr<UIView>& view();
    void setView(std::shared_ptr<UIView> view);
    bool isViewLoaded() const { return m_view != nullptr; }

    // Makes the root view: a plain white view of the application frame.
    virtual void loadView();
    virtual void viewDidLoad() { }
    // Kept as a hook for screens that drop observers there; nothing unloads
    // views on its own.
    virtual void viewDidUnload() { }
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // The application is short of memory (after its image caches were
    // dropped); screens let go of what they can make again.
    virtual void didReceiveMemoryWarning() { }
    // Tells every screen alive, on the main thread.
    static void sendMemoryWarningToLiveControllers();
    // Every screen is portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
    {
        return orientation == UIInterfaceOrientation::Portrait;
    }

    const std::string& title() const { return m_navigationItem.title; }
    virtual void setTitle(std::string title);
    UINavigationItem& navigationItem() { return m_navigationItem; }
    const UINavigationItem& navigationItem() const { return m_navigationItem; }

    // Containment: the nearest container of each kind above this screen.
    UIViewController* parentViewController() const { return m_parent; }
    UINavigationController* navigationController() const;
    RevealSideViewController* revealSideViewController() const;

    // Modal screens. Presentation goes to the outermost container of this
    // screen, which keeps the modal screen; dismissal asked of a screen
    // without a modal screen goes to the one that presented it, so that a
    // modal stack can close itself from inside.
    void presentModalViewController(std::shared_ptr<UIViewController> controller, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    std::shared_ptr<UIViewController> modalViewController() const;
    UIViewController* presentingViewController() const;

    UIResponder* nextResponder() const override;

    // The name the screen registry made this screen under; empty for one
    // made directly. Lets code ask whether a screen on a stack is, say,
    // the friends list without knowing its class.
    const std::string& registeredClassName() const { return m_registeredClassName; }
    void setRegisteredClassName(std::string name) { m_registeredClassName = std::move(name); }

    // For containers: the screen's place in the tree and its appearance.
    void setParentViewController(UIViewController* parent) { m_parent = parent; }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

    // Screens shown inside this screen's view (the master screen's calendar
    // screens). A child whose view lies inside this screen's view hears the
    // appearance calls with this screen, after it; one brought in or taken
    // out by transitionFromViewController while this screen is on screen
    // hears them then, as a pushed or popped screen does.
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return m_children; }
    // Takes the view of the child `from` (or nothing, when null or not
    // shown) out of this screen's view and puts the view of the child `to`
    // into `container`, a view inside this screen's, with `frame`. While
    // this screen is on screen, `from` hears will- and did-disappear and
    // `to` will- and did-appear (its did- call waits for this screen's when
    // this screen is still appearing).
    void transitionFromViewController(const std::shared_ptr<UIViewController>& from,
        const std::shared_ptr<UIViewController>& to, UIView& container, const CGRect& frame);
    // Between will-appear and will-disappear: on screen or coming.
    bool isOnScreen() const { return m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    UIViewController* outermost();
    // The children whose views lie inside this screen's view.
    std::vector<std::shared_ptr<UIViewController>> childrenInView() const;
    void dismissModal(bool animated);
    void presentationFinished();

    std::shared_ptr<UIView> m_view;
    std::string m_registeredClassName;
    UINavigationItem m_navigationItem;
    UIViewController* m_parent { nullptr };
    std::shared_ptr<UIViewController> m_modal;
    UIViewController* m_presenting { nullptr };
    bool m_appearing { false };
    bool m_animatedTransition { false };
    bool m_inTransition { false };
    Appearance m_appearance { Appearance::Disappeared };
    std::vector<std::shared_ptr<UIViewController>> m_children;
};

// Screens named in data (plug-in screens, the master screen's children)
// are made by name from builders registered at start-up.
class ViewControllerRegistry {
public:
    using Builder = std::function<std::shared_ptr<UIViewController>()>;

    static ViewControllerRegistry& shared();

    // A later builder of the same name replaces the earlier one.
    void registerClass(const std::string& className, Builder builder);
    // Forgets the name; tests that registered stand-ins leave no trace.
    void unregisterClass(const std::string& className);
    bool hasClass(const std::string& className) const;
    // The builder of that name, empty for none: a stand-in's test puts the
    // real one back.
    Builder builderOf(const std::string& className) const;
    // nullptr for a name nobody registered.
    std::shared_ptr<UIViewController> controllerWithClassName(const std::string& className) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, Builder> m_builders;
};

}
