/*
 * Animates view properties by recording changes inside a block and working out the values in
 * between when asked for them. Blocks stack up in m_open: beginAnimations or animate opens one,
 * the setters and record() fill the innermost, and commitAnimations turns it into a Group whose
 * entries are filed by view in m_entries. applyPresentation lays the values of the moment over a
 * view's state without changing the view. A group ends by its timer, by losing its last entry or
 * through finishAllAnimations, and finishGroup then reports to the callbacks. Times come from the
 * World's clock.
 */
#include "platform/ui/Animator.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>

namespace daymark {

// A committed block while it runs. Its entries share it, so it outlives the Transaction it was
// made from and carries what the final report needs.
struct Animator::Group {
    std::string name;
    void* context { nullptr };
    double start { 0 };
    double duration { 0 };
    UIViewAnimationCurve curve { UIViewAnimationCurve::EaseInOut };
    std::function<void(bool)> completion;
    AnimationDidStop didStop;
    std::weak_ptr<void> delegate;
    // Tells a block that had no delegate from one whose delegate has died; the weak pointer is
    // expired in both cases, but only the second silences the callback.
    bool hasDelegate { false };
    // Entries of this group not yet cut short. When an interruption brings it to 0, the group ends
    // without waiting for its timer.
    std::size_t live { 0 };
    // Handed to the callbacks; turns false as soon as one entry is replaced, removed or loses its
    // view.
    bool finished { true };
    bool done { false };
};

// A block still open for recording. Nothing in it has a start time until commit() reads the clock.
struct Animator::Transaction {
    std::string name;
    void* context { nullptr };
    // The platform's default for the old form.
    double duration { 0.2 };
    double delay { 0 };
    UIViewAnimationCurve curve { UIViewAnimationCurve::EaseInOut };
    bool fromCurrentState { false };
    std::weak_ptr<void> delegate;
    bool hasDelegate { false };
    AnimationWillStart willStart;
    AnimationDidStop didStop;
    std::function<void(bool)> completion;
    std::vector<Change> changes;
};

namespace {

// Maps linear progress to eased progress, with 0 and 1 staying fixed. At t = 0.5 EaseIn gives
// 0.25, EaseOut 0.75 and EaseInOut 0.25 * 2 = 0.5.
double ease(UIViewAnimationCurve curve, double t)
{
    switch (curve) {
    case UIViewAnimationCurve::Linear:
        return t;
    case UIViewAnimationCurve::EaseIn:
        return t * t;
    case UIViewAnimationCurve::EaseOut:
        return 1 - (1 - t) * (1 - t);
    case UIViewAnimationCurve::EaseInOut:
        break;
    }
    return t * t * (3 - 2 * t);
}

double mix(double a, double b, double t) { return a + (b - a) * t; }

// Transforms interpolate as translation, rotation and scale, so that a
// half turn turns instead of collapsing through a zero scale.
struct Decomposed {
    double tx, ty, angle, sx, sy;
};

Decomposed decompose(const CGAffineTransform& t)
{
    double sx = std::hypot(t.a, t.b);
    double angle = std::atan2(t.b, t.a);
    // The determinant over sx keeps the sign, so a mirrored transform gets a negative sy: scale
    // (1, -1) gives sx 1 and sy -1. With sx at 0 the division is impossible and the plain length
    // of the second row is used.
    double sy = sx == 0 ? std::hypot(t.c, t.d) : (t.a * t.d - t.b * t.c) / sx;
    return { t.tx, t.ty, angle, sx, sy };
}

CGAffineTransform interpolate(const CGAffineTransform& from, const CGAffineTransform& to, double t)
{
    Decomposed a = decompose(from), b = decompose(to);
    // Between the identity and a half turn, t = 0.5 gives a quarter turn with both scales still 1.
    double angle = mix(a.angle, b.angle, t);
    CGAffineTransform r = CGAffineTransformMakeRotation(angle);
    // Scale comes first, then rotation. The translation is written in afterwards, so neither of
    // them affects it.
    r = CGAffineTransformConcat(CGAffineTransformMakeScale(mix(a.sx, b.sx, t), mix(a.sy, b.sy, t)), r);
    r.tx = mix(a.tx, b.tx, t);
    r.ty = mix(a.ty, b.ty, t);
    return r;
}

struct Interpolate {
    double t;
    AnimatedValue operator()(const CGPoint& a, const CGPoint& b) const { return CGPoint { mix(a.x, b.x, t), mix(a.y, b.y, t) }; }
    AnimatedValue operator()(const CGRect& a, const CGRect& b) const
    {
        return CGRectMake(mix(a.origin.x, b.origin.x, t), mix(a.origin.y, b.origin.y, t),
            mix(a.size.width, b.size.width, t), mix(a.size.height, b.size.height, t));
    }
    AnimatedValue operator()(CGFloat a, CGFloat b) const { return mix(a, b, t); }
    AnimatedValue operator()(const CGAffineTransform& a, const CGAffineTransform& b) const { return interpolate(a, b, t); }
    AnimatedValue operator()(const UIColor::Components& a, const UIColor::Components& b) const
    {
        return UIColor::Components { mix(a.red, b.red, t), mix(a.green, b.green, t), mix(a.blue, b.blue, t),
            mix(a.alpha, b.alpha, t) };
    }
    // Catches pairs of different types, which std::visit requires a case for; such a pair has no
    // values in between and jumps to its end value.
    template<class A, class B>
    AnimatedValue operator()(const A&, const B& b) const
    {
        return b;
    }
};

}

Animator::Animator(World& world)
    : m_world(world)
{
}

// Views can outlive the animator, so their back pointers are cleared here. Those in m_entries are
// the ones attachView has set and nothing has cleared since.
Animator::~Animator()
{
    for (auto& [view, entries] : m_entries)
        const_cast<UIView*>(view)->m_animator = nullptr;
}

Animator& Animator::current() { return World::current().service<Animator>(); }

void Animator::beginAnimations(const std::string& animationID, void* context)
{
    Transaction t;
    t.name = animationID;
    t.context = context;
    m_open.push_back(std::move(t));
}

void Animator::commitAnimations()
{
    // A commit without a matching begin is ignored.
    if (m_open.empty())
        return;
    Transaction t = std::move(m_open.back());
    m_open.pop_back();
    commit(std::move(t));
}

void Animator::setDuration(double duration)
{
    if (!m_open.empty())
        m_open.back().duration = std::max(0.0, duration);
}

void Animator::setDelay(double delay)
{
    if (!m_open.empty())
        m_open.back().delay = std::max(0.0, delay);
}

void Animator::setCurve(UIViewAnimationCurve curve)
{
    if (!m_open.empty())
        m_open.back().curve = curve;
}

void Animator::setBeginsFromCurrentState(bool fromCurrentState)
{
    if (!m_open.empty())
        m_open.back().fromCurrentState = fromCurrentState;
}

void Animator::setDelegate(std::weak_ptr<void> delegate)
{
    if (m_open.empty())
        return;
    // Must be read before the move below empties the argument. A delegate already gone at this
    // point counts as none given, so the callbacks still run.
    m_open.back().hasDelegate = !delegate.expired();
    m_open.back().delegate = std::move(delegate);
}

void Animator::setWillStart(AnimationWillStart callback)
{
    if (!m_open.empty())
        m_open.back().willStart = std::move(callback);
}

void Animator::setDidStop(AnimationDidStop callback)
{
    if (!m_open.empty())
        m_open.back().didStop = std::move(callback);
}

void Animator::setTransition(UIViewAnimationTransition transition, UIView* view)
{
    if (m_open.empty() || !view || transition == UIViewAnimationTransition::None)
        return;
    // A flip has no property of the view behind it, so it is recorded directly as progress from 0
    // to 1.
    m_open.back().changes.push_back({ view->weak_from_this(), AnimatedProperty::Flip, CGFloat(0), CGFloat(1) });
}

void Animator::animate(double duration, double delay, unsigned options, const std::function<void()>& animations,
    std::function<void(bool)> completion)
{
    Transaction t;
    t.duration = std::max(0.0, duration);
    t.delay = std::max(0.0, delay);
    // The curve sits in bits 16 and 17 of the options: 0x20000 shifts down to 2 and selects the
    // enumerator with that value.
    t.curve = static_cast<UIViewAnimationCurve>((options >> 16) & 3);
    t.fromCurrentState = options & UIViewAnimationOptionBeginFromCurrentState;
    t.completion = std::move(completion);
    m_open.push_back(std::move(t));
    // The block is open while this runs, so changes recorded inside land in it. An animate()
    // called from inside opens and commits its own block on top, leaving this one last again.
    if (animations)
        animations();
    commitAnimations();
}

bool Animator::isRecording() const { return m_enabled && !m_open.empty(); }

void Animator::record(UIView& view, AnimatedProperty property, const AnimatedValue& from, const AnimatedValue& to)
{
    // A view not owned by a shared_ptr cannot be followed weakly, so its change is not animated.
    if (!isRecording() || view.weak_from_this().expired())
        return;
    auto& changes = m_open.back().changes;
    for (auto& change : changes) {
        // The first `from` is kept: alpha set from 1 to 0.5 and then to 0 in one block runs from 1
        // to 0.
        if (change.view.lock().get() == &view && change.property == property) {
            change.to = to; // set twice in one block: the last value wins
            return;
        }
    }
    changes.push_back({ view.weak_from_this(), property, from, to });
}

void Animator::commit(Transaction t)
{
    auto group = std::make_shared<Group>();
    group->name = t.name;
    group->context = t.context;
    // The delay is part of the start time. Until then valueAt clamps progress to 0 and the view
    // shows its `from` value.
    group->start = m_world.clock().now() + t.delay;
    group->duration = t.duration;
    group->curve = t.curve;
    group->completion = std::move(t.completion);
    group->didStop = std::move(t.didStop);
    group->delegate = t.delegate;
    group->hasDelegate = t.hasDelegate;

    // Posted at the commit, without waiting for the delay.
    if (t.willStart && (!t.hasDelegate || !t.delegate.expired())) {
        auto willStart = std::move(t.willStart);
        dispatchMainAsync([willStart, name = t.name, context = t.context] { willStart(name, context); });
    }

    double now = m_world.clock().now();
    if (m_enabled && t.duration + t.delay > 0) {
        for (auto& change : t.changes) {
            auto view = change.view.lock();
            if (!view)
                continue;
            auto& entries = m_entries[view.get()];
            AnimatedValue from = change.from;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].property == change.property) {
                    // The new animation starts where the old one shows now.
                    from = valueAt(entries[i], now);
                    // The older group is marked as not finished, and if this was its last entry it
                    // ends now, with its report posted.
                    removeEntry(view.get(), i, true);
                    break;
                }
            }
            // Looked up again because removeEntry drops the view's slot when it becomes empty,
            // which leaves `entries` dangling. It also clears the view's back pointer, so
            // attachView has to come after it.
            m_entries[view.get()].push_back({ change.property, from, change.to, group });
            attachView(*view);
            ++group->live;
        }
    }
    if (group->live == 0) {
        // Nothing to show over time: the block reports at once.
        finishGroup(group, true);
        return;
    }
    m_groups.push_back(group);
    std::weak_ptr<Group> weak = group;
    // The group's address is the key by which finishGroup cancels this timer. The weak pointer
    // keeps the timer from prolonging the life of a group that ended early.
    performAfterDelay(group.get(), [this, weak] {
        if (auto g = weak.lock())
            finishGroup(g, false);
    }, t.delay + t.duration);
}

// Ends a group once, whichever way it comes. With `post` the callbacks run later from the main
// loop, which keeps them out of a commit or a view's destruction; otherwise they run before this
// returns.
void Animator::finishGroup(const std::shared_ptr<Group>& group, bool post)
{
    if (group->done)
        return;
    // Set before anything else, so a second call for the same group, even from one of its
    // callbacks, returns at the top.
    group->done = true;
    cancelPreviousPerformRequests(group.get());
    // Entries still running belong to this group's end.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto& entries = it->second;
        // The view now shows its model values: the window must be drawn
        // once more, or the screen keeps the last frame before the end
        // until some input makes the host draw.
        if (std::erase_if(entries, [&](const Entry& e) { return e.group == group; }) > 0)
            const_cast<UIView*>(it->first)->setNeedsDisplay();
        if (entries.empty()) {
            const_cast<UIView*>(it->first)->m_animator = nullptr;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    std::erase(m_groups, group);
    // By now the group is out of both containers, so the callbacks may start new animations on the
    // same views. A dead delegate silences didStop but not the completion.
    auto report = [group] {
        if (group->completion)
            group->completion(group->finished);
        if (group->didStop && (!group->hasDelegate || !group->delegate.expired()))
            group->didStop(group->name, group->finished, group->context);
    };
    if (post)
        dispatchMainAsync(report);
    else
        report();
}

void Animator::removeEntry(const UIView* view, std::size_t index, bool interrupted)
{
    auto it = m_entries.find(view);
    if (it == m_entries.end() || index >= it->second.size())
        return;
    // The copy keeps the group alive past the erase, which may destroy the entry that was holding
    // it.
    std::shared_ptr<Group> group = it->second[index].group;
    it->second.erase(it->second.begin() + static_cast<std::ptrdiff_t>(index));
    const_cast<UIView*>(view)->setNeedsDisplay();
    if (it->second.empty()) {
        const_cast<UIView*>(view)->m_animator = nullptr;
        m_entries.erase(it);
    }
    if (interrupted)
        group->finished = false;
    // With two entries, cutting one leaves live at 1 and the timer still ends the group, reporting
    // false; cutting the second ends it here.
    if (--group->live == 0)
        finishGroup(group, true);
}

void Animator::removeAnimations(const UIView& view)
{
    while (true) {
        // Searched afresh on each pass, since removeEntry may erase the slot the iterator points
        // to.
        auto it = m_entries.find(&view);
        if (it == m_entries.end() || it->second.empty())
            return;
        removeEntry(&view, 0, true);
    }
}

// Uses the pointer purely as a key, as the view behind it is going away. The slot leaves the map
// before finishGroup runs, because finishGroup calls setNeedsDisplay on views it finds there.
void Animator::viewDestroyed(const UIView* view)
{
    auto it = m_entries.find(view);
    if (it == m_entries.end())
        return;
    std::vector<Entry> entries = std::move(it->second);
    m_entries.erase(it);
    for (auto& e : entries) {
        e.group->finished = false;
        if (--e.group->live == 0)
            finishGroup(e.group, true);
    }
}

void Animator::attachView(UIView& view) { view.m_animator = this; }

AnimatedValue Animator::valueAt(const Entry& entry, double now) const
{
    const Group& g = *entry.group;
    // With start 10 and duration 0.2, a clock at 10.05 gives t = 0.25, which EaseInOut turns into
    // about 0.156. Past the end t stays at 1, so the last value holds until the group is finished.
    // A block with a delay but no duration jumps from 0 to 1 at its start.
    double t = g.duration <= 0 ? (now >= g.start ? 1 : 0) : std::clamp((now - g.start) / g.duration, 0.0, 1.0);
    return std::visit(Interpolate { ease(g.curve, t) }, entry.from, entry.to);
}

// Overwrites just the fields being animated and leaves the rest of `state` as the caller filled
// it. One clock reading serves the whole loop, so the properties stay in step.
void Animator::applyPresentation(const UIView& view, ViewPresentation& state) const
{
    auto it = m_entries.find(&view);
    if (it == m_entries.end())
        return;
    double now = m_world.clock().now();
    for (const auto& entry : it->second) {
        AnimatedValue v = valueAt(entry, now);
        switch (entry.property) {
        case AnimatedProperty::Center:
            state.center = std::get<CGPoint>(v);
            break;
        case AnimatedProperty::Bounds:
            state.bounds = std::get<CGRect>(v);
            break;
        case AnimatedProperty::Alpha:
            state.alpha = std::get<CGFloat>(v);
            break;
        case AnimatedProperty::Transform:
            state.transform = std::get<CGAffineTransform>(v);
            break;
        case AnimatedProperty::BackgroundColor:
            state.backgroundColor = std::make_shared<UIColor>(std::get<UIColor::Components>(v));
            break;
        case AnimatedProperty::Flip: {
            double t = std::get<CGFloat>(v);
            // The factor shrinks and grows back: 1 at t = 0, about 0.71 at 0.25, 1 again at t = 1.
            // At the middle the cosine reaches 0, and the floor of 0.02 keeps the factor from
            // vanishing.
            state.flip = std::max(0.02, std::abs(std::cos(M_PI * t)));
            break;
        }
        }
    }
}

void Animator::finishAllAnimations()
{
    // Completions may start further stages; run those out too, within reason.
    for (int round = 0; round < 100 && !m_groups.empty(); ++round) {
        // A copy, because finishGroup erases from m_groups. A group that a callback has already
        // ended in this round is skipped through its done flag.
        auto groups = m_groups;
        for (auto& group : groups)
            finishGroup(group, false);
        // Delivers the posted reports, whose callbacks may open the groups that the next round
        // ends.
        RunLoop::main().runUntilIdle();
    }
}

// Counts entries, not blocks: one block that moves and fades a single view counts as 2.
std::size_t Animator::runningAnimationCount() const
{
    std::size_t count = 0;
    for (const auto& [view, entries] : m_entries)
        count += entries.size();
    return count;
}

}
