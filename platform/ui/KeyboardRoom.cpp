#include "platform/ui/KeyboardRoom.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace daymark {

namespace {

// What the room moved: one keyboard is up at a time.
struct Moved {
    std::weak_ptr<UIView> lifted;
    CGFloat lift { 0 };
    std::vector<std::pair<std::weak_ptr<UIView>, CGRect>> floated;
};

Moved& roomMoved()
{
    static Moved state;
    return state;
}

// How far above the keys an action must end to be clear of them.
constexpr CGFloat kRoomClearance = 8;

bool scrollsItsContent(const UIView& view)
{
    const auto* scroll = dynamic_cast<const UIScrollView*>(&view);
    return scroll && scroll->isScrollEnabled() && scroll->contentSize().height > scroll->bounds().size.height + 0.5;
}

bool isFormAction(const UIView& view)
{
    if (const auto* button = dynamic_cast<const UIButton*>(&view))
        return button->isEnabled() && button->isUserInteractionEnabled() && !button->currentTitle().empty();
    const auto* cell = dynamic_cast<const UITableViewCell*>(&view);
    if (!cell || cell->selectionStyle() == UITableViewCellSelectionStyle::None || !cell->textLabel()
        || cell->textLabel()->text().empty())
        return false;
    for (const UIView* up = cell->superview(); up; up = up->superview()) {
        if (dynamic_cast<const UITableView*>(up))
            return !scrollsItsContent(*up);
    }
    return false;
}

void collectActions(const UIView& view, const UIView& field, std::vector<UIView*>& out)
{
    for (const auto& sub : view.subviews()) {
        if (sub.get() == &field || sub->isHidden() || sub->alpha() <= 0.01 || scrollsItsContent(*sub))
            continue;
        if (isFormAction(*sub)) {
            out.push_back(sub.get());
            continue;
        }
        collectActions(*sub, field, out);
    }
}

CGRect windowFrameOf(const UIView& view)
{
    return view.convertRectToView(view.bounds(), nullptr);
}

// Whether touches at the top, middle and bottom of the view reach it: it
// is in view, under nothing.
bool reachesIt(UIWindow& window, const UIView& view)
{
    const CGRect frame = windowFrameOf(view);
    const CGFloat inset = std::min<CGFloat>(2, frame.size.height / 2);
    for (const CGFloat y : { frame.origin.y + inset, CGRectGetMidY(frame), CGRectGetMaxY(frame) - inset }) {
        UIView* hit = window.hitTest(CGPointMake(CGRectGetMidX(frame), y), nullptr);
        if (!hit || (hit != &view && !hit->isDescendantOfView(&view)))
            return false;
    }
    return true;
}

// A plain view that holds nothing but actions: the bar of a form's buttons.
bool isBarOfActions(const UIView& view, const UIView& form)
{
    if (&view == &form || dynamic_cast<const UIScrollView*>(&view) || dynamic_cast<const UITableViewCell*>(&view))
        return false;
    for (const UIView* up = view.superview(); up && up != &form; up = up->superview()) {
        if (dynamic_cast<const UITableViewCell*>(up))
            return false;
    }
    return std::all_of(view.subviews().begin(), view.subviews().end(),
        [](const auto& sub) { return sub->isHidden() || isFormAction(*sub); });
}

}

namespace keyboard_room {

UIView* formOf(const UIView& field)
{
    for (UIView* up = field.superview(); up; up = up->superview()) {
        if (dynamic_cast<UIViewController*>(up->viewController()))
            return up;
    }
    return nullptr;
}

std::vector<UIView*> actionsAfter(const UIView& field, const UIView& form)
{
    std::vector<UIView*> all;
    collectActions(form, field, all);
    const CGFloat fieldTop = windowFrameOf(field).origin.y;
    const UIWindow* window = field.window();
    const CGFloat bottom = window ? window->bounds().size.height : 0;
    std::erase_if(all, [&](const UIView* action) {
        const CGRect frame = windowFrameOf(*action);
        return frame.origin.y < fieldTop || CGRectGetMaxY(frame) > bottom + 0.5;
    });
    return all;
}

}

void makeKeyboardRoom(UIWindow& window)
{
    using namespace keyboard_room;
    releaseKeyboardRoom();
    Moved& state = roomMoved();
    UIView* field = window.firstResponderView();
    if (!field || !dynamic_cast<UITextInputTraits*>(field) || !window.keyboard() || !window.keyboard()->isShown())
        return;
    // A search bar's field is no form's: its action is the search key.
    for (const UIView* up = field->superview(); up; up = up->superview()) {
        if (dynamic_cast<const UISearchBar*>(up))
            return;
    }
    UIView* form = formOf(*field);
    if (!form)
        return;
    const std::vector<UIView*> actions = actionsAfter(*field, *form);
    if (actions.empty())
        return;
    const CGFloat limit = window.bounds().size.height - UIKeyboard::kHeight - kRoomClearance;
    // What the user reaches next from the field, and the form's last line
    // of actions (its save, its query).
    const auto next = *std::min_element(actions.begin(), actions.end(),
        [](UIView* a, UIView* b) { return windowFrameOf(*a).origin.y < windowFrameOf(*b).origin.y; });
    CGFloat lowest = 0;
    for (UIView* action : actions)
        lowest = std::max(lowest, CGRectGetMaxY(windowFrameOf(*action)));
    std::vector<UIView*> lastLine;
    for (UIView* action : actions) {
        if (CGRectGetMaxY(windowFrameOf(*action)) >= lowest - 1)
            lastLine.push_back(action);
    }
    auto lift = [&](CGFloat by) {
        if (by <= 0)
            return true;
        CGRect bounds = form->bounds();
        bounds.origin.y += by;
        form->setBounds(bounds);
        if (reachesIt(window, *field)) {
            state.lifted = form->shared_from_this();
            state.lift = by;
            return true;
        }
        bounds.origin.y -= by;
        form->setBounds(bounds);
        return false;
    };
    if (lift(lowest - limit))
        return;
    // The whole form cannot rise that far with the field in view: the
    // next action comes up alone, and the bar of the last line rests
    // above the keys.
    std::vector<UIView*> bars;
    CGFloat barHeight = 0;
    for (UIView* action : lastLine) {
        UIView* bar = action->superview();
        if (CGRectGetMaxY(windowFrameOf(*action)) <= limit || !bar || !isBarOfActions(*bar, *form)
            || std::find(bars.begin(), bars.end(), bar) != bars.end())
            continue;
        bars.push_back(bar);
        barHeight = std::max(barHeight, bar->frame().size.height);
    }
    // The next action (the field that follows) comes up above the bar,
    // not under it, where the field typed into stays in view so; else
    // above the keys at least.
    const bool nextInBar = std::any_of(bars.begin(), bars.end(), [&](UIView* bar) { return next->isDescendantOfView(bar); });
    const CGFloat nextBottom = CGRectGetMaxY(windowFrameOf(*next));
    if (nextInBar || !lift(nextBottom - (limit - barHeight)))
        lift(nextBottom - limit);
    for (UIView* bar : bars) {
        const bool known = std::any_of(state.floated.begin(), state.floated.end(),
            [&](const auto& entry) { return entry.first.lock().get() == bar; });
        if (known)
            continue;
        state.floated.emplace_back(bar->shared_from_this(), bar->frame());
        keepAboveKeyboard(*bar);
        if (bar->superview())
            bar->superview()->bringSubviewToFront(bar);
    }
}

void releaseKeyboardRoom()
{
    Moved& state = roomMoved();
    if (auto form = state.lifted.lock()) {
        CGRect bounds = form->bounds();
        bounds.origin.y -= state.lift;
        form->setBounds(bounds);
    }
    for (const auto& [weak, frame] : state.floated) {
        if (auto bar = weak.lock())
            bar->setFrame(frame);
    }
    state = Moved {};
}

}
