/*
 * Taps a form's text input, watches what the keyboard does to the form, and reports what ends up
 * out of reach. The form is measured at rest first, because the tap may move or rebuild it: one
 * pass over the views finds the input, a second over the form around it finds the actions, which
 * are then narrowed to the lowest line. After the tap those same views are asked whether they are
 * still in the window, take taps and end above the keys. All frames are compared in window
 * coordinates, and the caller's settle runs after the tap and each change that follows, so that no
 * frame is read mid-animation.
 */
#include "tests/support/KeyboardChecks.h"

#include "platform/host/HeadlessHost.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace daymark::test {

namespace {

CGRect onWindow(const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); }

// Only the middle of the view is tried. A hit on one of its subviews counts, while a view laid
// over that point takes the hit and makes the answer false.
bool takesTap(HeadlessHost& host, const UIView& view)
{
    const CGRect frame = onWindow(view);
    UIView* hit = host.window().hitTest(CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame)), nullptr);
    return hit && (hit == &view || hit->isDescendantOfView(&view));
}

// Only height counts, with half a point allowed for rounding: content 400.4 high in a 400 high
// view does not scroll, 401 does.
bool canScroll(const UIView& view)
{
    const auto* scroll = dynamic_cast<const UIScrollView*>(&view);
    return scroll && scroll->isScrollEnabled() && scroll->contentSize().height > scroll->bounds().size.height + 0.5;
}

// The title an action shows, or empty for a view that is no action.
std::string actionTitle(const UIView& view)
{
    if (const auto* button = dynamic_cast<const UIButton*>(&view))
        return button->isEnabled() && button->isUserInteractionEnabled() ? button->currentTitle() : std::string {};
    const auto* cell = dynamic_cast<const UITableViewCell*>(&view);
    if (!cell || cell->selectionStyle() == UITableViewCellSelectionStyle::None || !cell->textLabel())
        return {};
    return cell->textLabel()->text();
}

using Views = std::vector<std::shared_ptr<const UIView>>;

// Walks depth first in subview order, so the first input found is the earliest in the tree. The
// starting view itself is not tested, so a form whose own view scrolls is still searched. Inputs
// and actions are not searched inside.
void gather(const UIView& view, Views& inputs, Views& actions)
{
    for (const auto& sub : view.subviews()) {
        // A search bar's field is no form's: its action is the keyboard's
        // own search key.
        if (sub->isHidden() || sub->alpha() < 0.01 || canScroll(*sub) || dynamic_cast<const UISearchBar*>(sub.get()))
            continue;
        const auto* field = dynamic_cast<const UITextField*>(sub.get());
        const auto* text = dynamic_cast<const UITextView*>(sub.get());
        if ((field && field->isEnabled()) || (text && text->isEditable())) {
            inputs.push_back(sub);
            continue;
        }
        if (!actionTitle(*sub).empty()) {
            actions.push_back(sub);
            continue;
        }
        gather(*sub, inputs, actions);
    }
}

// An action in a view that scrolls above the keys (a table the form made
// shorter) is reached by scrolling it into view.
bool scrollsIntoView(const UIView& action, CGFloat keysTop)
{
    // The nearest ancestor that can scroll decides, whatever lies above it. It must end at or
    // above the keys, since a row scrolled to its bottom edge would otherwise still be covered.
    for (const UIView* up = action.superview(); up; up = up->superview()) {
        if (canScroll(*up))
            return CGRectGetMaxY(onWindow(*up)) <= keysTop + 0.5;
    }
    return false;
}

// The search starts at the superview and stops at the nearest view that has a controller. Null
// means no form, and the check then reports nothing.
const UIView* formHolding(const UIView& field)
{
    for (const UIView* up = field.superview(); up; up = up->superview()) {
        if (dynamic_cast<UIViewController*>(up->viewController()))
            return up;
    }
    return nullptr;
}

std::string describeFrame(const CGRect& frame)
{
    std::ostringstream out;
    out << "(" << frame.origin.x << ", " << frame.origin.y << ", " << frame.size.width << " x " << frame.size.height
        << ")";
    return out.str();
}

std::string textOf(const UIView& input)
{
    if (const auto* field = dynamic_cast<const UITextField*>(&input))
        return field->text();
    if (const auto* text = dynamic_cast<const UITextView*>(&input))
        return text->text();
    return {};
}

// The input as a user tells it: its placeholder, else what it is.
std::string describeInput(const UIView& input)
{
    if (const auto* field = dynamic_cast<const UITextField*>(&input); field && !field->placeholder().empty())
        return field->placeholder();
    return std::string(dynamic_cast<const UITextView*>(&input) ? "text view" : "text field") + " at "
        + describeFrame(onWindow(input));
}

std::string describeResponder(const UIWindow& window)
{
    const UIView* responder = window.firstResponderView();
    if (!responder)
        return "no view";
    return "a " + std::string(dynamic_cast<const UITextInputTraits*>(responder) ? "text input" : "view") + " at "
        + describeFrame(onWindow(*responder));
}

}

std::vector<KeyboardFinding> findKeyboardFaults(HeadlessHost& host, const UIView& root,
    const std::function<void()>& settle, const std::function<void()>& whileTyping)
{
    Views inputs;
    Views unused;
    gather(root, inputs, unused);
    // Shared ownership keeps the tapped field alive when the form is rebuilt, so it can still be
    // asked for its window afterwards.
    std::shared_ptr<const UIView> field;
    for (const auto& input : inputs) {
        if (HeadlessHost::isVisible(*input) && takesTap(host, *input)) {
            field = input;
            break;
        }
    }
    const UIView* form = field ? formHolding(*field) : nullptr;
    if (!form)
        return {};
    Views actions;
    Views fields;
    gather(*form, fields, actions);
    const CGFloat height = host.window().bounds().size.height;
    const CGRect fieldBefore = onWindow(*field);
    // Measured against the field's top, so a button beside the field stays if it starts no higher:
    // with the field at 100, one at 100 is kept and one at 99 dropped.
    std::erase_if(actions, [&](const auto& action) {
        const CGRect frame = onWindow(*action);
        return frame.origin.y < fieldBefore.origin.y || CGRectGetMaxY(frame) > height + 0.5 || !takesTap(host, *action);
    });

    // The form's last line of actions (its save, its query), as laid out
    // before the keyboard.
    auto bottom = [](const auto& v) { return CGRectGetMaxY(onWindow(*v)); };
    CGFloat lowest = 0;
    for (const auto& action : actions)
        lowest = std::max(lowest, bottom(action));
    // Bottoms within a point of the lowest make one line: of 440, 439.5 and 396 the first two
    // stay.
    std::erase_if(actions, [&](const auto& action) { return bottom(action) < lowest - 1; });

    // The table or scroll view each action lies in: a row it no longer
    // shows once the keyboard shortened it comes back as it scrolls.
    std::vector<std::weak_ptr<const UIView>> scrollers;
    // Any scroll view counts here, even one whose content still fits, because it may only start to
    // scroll once the keyboard shortens it. The entries pair with the actions by index, and the
    // weak pointers do not keep a replaced table alive.
    for (const auto& action : actions) {
        const UIView* scroller = nullptr;
        for (const UIView* up = action->superview(); up && !scroller; up = up->superview()) {
            if (dynamic_cast<const UIScrollView*>(up))
                scroller = up;
        }
        scrollers.push_back(scroller ? scroller->weak_from_this() : std::weak_ptr<const UIView> {});
    }

    std::vector<KeyboardFinding> found;
    // Taken before the tap, since an input without a placeholder is named by its frame.
    const std::string name = describeInput(*field);
    host.tap(*field);
    settle();
    UIWindow& window = host.window();
    // A form built anew on the tap leaves the field tapped, or the actions
    // that followed it, out of the window: what was typed and tapped next
    // would go to views no longer shown.
    std::vector<std::string> gone;
    // A row that left the window is forgiven while its scroll view is still there.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const auto scroller = scrollers[i].lock();
        if (!actions[i]->window() && !(scroller && scroller->window()))
            gone.push_back("\"" + actionTitle(*actions[i]) + "\"");
    }
    if (!field->window() || !gone.empty()) {
        std::string what = field->window() ? std::string("its actions") : std::string("the field");
        for (const auto& title : gone)
            what += " " + title;
        found.push_back({ name, "the tap at " + describeFrame(fieldBefore) + " rebuilt the form: " + what
                + " left the window" });
    }
    // Must follow the loop above: once actions are erased, their indexes no longer match the
    // scrollers.
    std::erase_if(actions, [](const auto& action) { return !action->window(); });
    const bool keysShown = window.keyboard() && window.keyboard()->isShown();
    const bool typing = keysShown && field->window() && window.firstResponderView() == field.get();
    // A field that left the window is already reported as a rebuild and gets no second finding.
    if (!typing && field->window()) {
        found.push_back({ name, "a tap at " + describeFrame(fieldBefore) + " gave it no keyboard: "
                + (keysShown ? "the keys went to " + describeResponder(window) : std::string("no keys came up"))
                + ", the field now at " + describeFrame(onWindow(*field)) });
    }
    // Runs before the trial key, so the form is seen without the typed character.
    if (typing && whileTyping)
        whileTyping();
    if (typing) {
        const CGRect keys = window.keyboard()->frame();
        for (const auto& action : actions) {
            if (bottom(action) <= keys.origin.y + 0.5 && takesTap(host, *action))
                continue;
            if (scrollsIntoView(*action, keys.origin.y))
                continue;
            found.push_back({ actionTitle(*action),
                "after the field at " + describeFrame(onWindow(*field)) + " it lies at "
                    + describeFrame(onWindow(*action)) + ", the keys at " + describeFrame(keys) });
        }
        // A key typed reaches the field, and is taken back.
        const std::string before = textOf(*field);
        // The key follows the page that is up. Backspace is pressed only if the text changed, so
        // that text already in the field is not deleted.
        host.type(window.keyboard()->page() == UIKeyboard::Page::Digits ? "1" : "a");
        settle();
        if (textOf(*field) == before)
            found.push_back({ name, "a key typed after the tap did not reach it" });
        else
            host.pressBackspace();
        settle();
    }
    // Whichever view holds the keys gives them up, even if it is not the field tapped.
    if (UIView* responder = window.firstResponderView())
        responder->resignFirstResponder();
    settle();
    return found;
}

}
