#pragma once

#include "platform/ui/ViewAnimation.h"

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

namespace daymark {

class UIView;
class World;

// Runs the views' animations on the world's clock. A transaction (a
// begin/commit pair or an animation block) collects the changes that view
// setters report; at commit the model already holds the end values and
// the animator keeps, per view and property, where the change started, so
// that the presentation moves from there to the end over the duration.
//
// The end of a transaction's animations is a timer on the main run loop,
// which then reports: completion(finished) and did-stop. An animation cut
// short (a later animation of the same property of the same view, or the
// view leaving its tree) makes its transaction report finished = NO.
class Animator {
public:
    explicit Animator(World& world);
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    static Animator& current();

    // Transactions.
    void beginAnimations(const std::string& animationID, void* context);
    void commitAnimations();
    void setDuration(double duration);
    void setDelay(double delay);
    void setCurve(UIViewAnimationCurve curve);
    void setBeginsFromCurrentState(bool fromCurrentState);
    void setDelegate(std::weak_ptr<void> delegate);
    void setWillStart(AnimationWillStart callback);
    void setDidStop(AnimationDidStop callback);
    void setTransition(UIViewAnimationTransition transition, UIView* view);
    void animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
        std::function<void(bool)> completion);
    void setAnimationsEnabled(bool enabled) { m_enabled = enabled; }
    bool animationsEnabled() const { return m_enabled; }

    // Called by view setters.
    bool isRecording() const;
    void record(UIView& view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to);

    // The presentation of a view now.
    void applyPresentation(const UIView& view, ViewPresentation& state) const;
    // Cuts a view's animations short (the view left its tree).
    void removeAnimations(const UIView& view);
    void viewDestroyed(const UIView* view);

    // Ends every running animation at once, as if its time had come
    // (tests, and screens that must settle before a snapshot).
    void finishAllAnimations();
    bool hasRunningAnimations() const { return !m_entries.empty(); }
    std::size_t runningAnimationCount() const;

private:
    struct Group;
    struct Entry {
        AnimatedProperty property { AnimatedProperty::Center };
        AnimatedValue from;
        AnimatedValue to;
        std::shared_ptr<Group> group;
    };
    struct Change {
        std::weak_ptr<UIView> view;
        AnimatedProperty property { AnimatedProperty::Center };
        AnimatedValue from;
        AnimatedValue to;
    };
    struct Transaction;

    void commit(Transaction transaction);
    void finishGroup(const std::shared_ptr<Group>& group, bool post);
    void removeEntry(const UIView* view, std::size_t index, bool interrupted);
    AnimatedValue valueAt(const Entry& entry, double now) const;
    void attachView(UIView& view);
    void detachView(const UIView* view);

    World& m_world;
    bool m_enabled { true };
    std::vector<Transaction> m_open;
    std::unordered_map<const UIView*, std::vector<Entry>> m_entries;
    std::vector<std::shared_ptr<Group>> m_groups;
};

}
