/*
 * Runs an on-screen key panel, from its layout through touch handling to the slide in and out of
 * the window. Traits, Shift and the page keys change the state from which layOutKeys rebuilds
 * m_keys, and both drawing and hit testing read that list. A touch becomes an index into the list,
 * and lifting the finger hands the key to press, which sends text or deletion to the window that
 * holds the panel. setWanted moves the panel, posts the notifications around each slide and has
 * room made for the keys or given back.
 */
#include "platform/ui/UIKeyboard.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/KeyboardRoom.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UITouch.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace daymark {

Value valueWithCGRect(const CGRect& rect) { return Value::object(std::make_shared<CGRect>(rect)); }

CGRect CGRectValue(const Value& value)
{
    auto rect = value.object<CGRect>();
    return rect ? *rect : CGRectZero;
}

namespace {

// Four rows share the 216 points, so each is 54 high.
constexpr CGFloat kKeyboardRowHeight = UIKeyboard::kHeight / 4;
constexpr int kKeyboardColumns = 10;

std::string returnTitleOf(UIReturnKeyType type)
{
    switch (type) {
    case UIReturnKeyType::Go:
        return "前往";
    case UIReturnKeyType::Google:
    case UIReturnKeyType::Yahoo:
    case UIReturnKeyType::Search:
        return "搜索";
    case UIReturnKeyType::Join:
        return "加入";
    case UIReturnKeyType::Next:
        return "下一项";
    case UIReturnKeyType::Route:
        return "路线";
    case UIReturnKeyType::Send:
        return "发送";
    case UIReturnKeyType::Done:
        return "完成";
    case UIReturnKeyType::EmergencyCall:
        return "紧急呼叫";
    case UIReturnKeyType::Default:
        break;
    }
    // Default leaves the switch and ends here, with the title for a line break.
    return "换行";
}

bool opensOnDigits(UIKeyboardType type)
{
    return type == UIKeyboardType::NumbersAndPunctuation || type == UIKeyboardType::NumberPad
        || type == UIKeyboardType::PhonePad;
}

}

UIKeyboard::UIKeyboard()
    : UIView(CGRectMake(0, 0, 320, kHeight))
    , m_returnTitle(returnTitleOf(UIReturnKeyType::Default))
{
    setBackgroundColor(UIColor::colorWithRed(0.82, 0.84, 0.86, 1));
    setHidden(true);
    layOutKeys();
}

void UIKeyboard::setInputTraits(const UITextInputTraits* traits)
{
    // Null traits are allowed and give the letters page, the default Return title and no closing
    // key.
    m_page = traits && opensOnDigits(traits->keyboardType) ? Page::Digits : Page::Letters;
    m_shifted = false;
    m_returnTitle = returnTitleOf(traits ? traits->returnKeyType : UIReturnKeyType::Default);
    m_dismissKey = traits && traits->breaksLines();
    // m_pressed is an index into m_keys, so it must not outlive the list that is about to be
    // rebuilt.
    m_pressed.reset();
    layOutKeys();
}

void UIKeyboard::layOutKeys()
{
    // One column is 32 points. The layout is fixed at a width of 320 and does not follow the
    // panel's bounds.
    const CGFloat unit = 320.0 / kKeyboardColumns;
    m_keys.clear();
    auto add = [this](KeyKind kind, std::string caption, CGFloat x, int row, CGFloat width) {
        m_keys.push_back({ kind, std::move(caption), CGRectMake(x, row * kKeyboardRowHeight, width, kKeyboardRowHeight) });
    };
    auto addRow = [&](std::string_view characters, CGFloat x, int row) {
        // One key per character; the rows hold ASCII only.
        for (char c : characters) {
            add(KeyKind::Character, std::string(1, c), x, row, unit);
            x += unit;
        }
    };
    // The page key gives up room for the closing key where there is one.
    const CGFloat pageWidth = m_dismissKey ? unit * 2 : unit * 2.5;
    if (m_page == Page::Letters) {
        addRow(m_shifted ? "QWERTYUIOP" : "qwertyuiop", 0, 0);
        // Nine keys indented by half a column run from 16 to 304, which centres the row.
        addRow(m_shifted ? "ASDFGHJKL" : "asdfghjkl", unit / 2, 1);
        add(KeyKind::Shift, "大写", 0, 2, unit * 1.5);
        // Seven letters from 48 end at 272, exactly where Backspace begins at 8.5 columns. The
        // third row of the digits page, eight keys from 16, ends there too.
        addRow(m_shifted ? "ZXCVBNM" : "zxcvbnm", unit * 1.5, 2);
        add(KeyKind::Digits, "123", 0, 3, pageWidth);
    } else {
        addRow("1234567890", 0, 0);
        addRow("-/:;()$&@\"", 0, 1);
        addRow("+.,?!'=#", unit * 0.5, 2);
        add(KeyKind::Letters, "ABC", 0, 3, pageWidth);
    }
    add(KeyKind::Backspace, "删除", unit * 8.5, 2, unit * 1.5);
    CGFloat spaceStart = pageWidth;
    if (m_dismissKey) {
        add(KeyKind::Dismiss, kDismissCaption, pageWidth, 3, unit * 1.5);
        spaceStart += unit * 1.5;
    }
    // Space takes what is left before Return at 240. Without the closing key it runs from 80 and
    // is 160 wide; with it the page key ends at 64, the closing key at 112, and Space is 128 wide.
    add(KeyKind::Space, "空格", spaceStart, 3, unit * 7.5 - spaceStart);
    add(KeyKind::Return, m_returnTitle, unit * 7.5, 3, unit * 2.5);
    setNeedsDisplay();
}

// The pointer leads into m_keys, so it holds only until the next layOutKeys, which a key press may
// cause.
const UIKeyboard::Key* UIKeyboard::keyWithCaption(std::string_view caption) const
{
    for (const auto& key : m_keys) {
        if (key.caption == caption)
            return &key;
    }
    return nullptr;
}

std::optional<std::size_t> UIKeyboard::keyAt(const UITouchSet& touches) const
{
    // Only the first touch counts. A point in a gap, such as the 16 points at either end of the
    // second letter row, finds no key.
    if (touches.empty())
        return std::nullopt;
    const CGPoint point = touches.front()->locationInView(this);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (CGRectContainsPoint(m_keys[i].frame, point))
            return i;
    }
    return std::nullopt;
}

void UIKeyboard::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    m_pressed = keyAt(touches);
    setNeedsDisplay();
}

void UIKeyboard::touchesMoved(const UITouchSet& touches, UIEvent*)
{
    // A finger that slides on shows, and then types, the key it ends on.
    auto under = keyAt(touches);
    if (under != m_pressed) {
        m_pressed = under;
        setNeedsDisplay();
    }
}

void UIKeyboard::touchesEnded(const UITouchSet& touches, UIEvent*)
{
    auto under = keyAt(touches);
    m_pressed.reset();
    setNeedsDisplay();
    // The key is passed as a copy because press may call layOutKeys, which clears m_keys and would
    // leave a reference into it dangling. The press mark is dropped before that for the same
    // reason.
    if (under)
        press(Key(m_keys[*under]));
}

void UIKeyboard::touchesCancelled(const UITouchSet&, UIEvent*)
{
    m_pressed.reset();
    setNeedsDisplay();
}

void UIKeyboard::press(const Key& key)
{
    // The typing keys need the panel to be a direct subview of the window. Elsewhere they do
    // nothing, though Shift and the page keys still work.
    auto* window = dynamic_cast<UIWindow*>(superview());
    switch (key.kind) {
    case KeyKind::Character:
        if (window)
            window->insertText(key.caption);
        // Shift holds for one letter.
        if (m_shifted) {
            m_shifted = false;
            layOutKeys();
        }
        break;
    case KeyKind::Space:
        if (window)
            window->insertText(" ");
        break;
    case KeyKind::Return:
        if (window)
            window->insertText("\n");
        break;
    case KeyKind::Backspace:
        if (window)
            window->deleteBackward();
        break;
    case KeyKind::Dismiss:
        // The input may keep the keys (its delegate's say); the panel goes
        // with the last input that gives them up.
        if (window)
            window->endEditing(false);
        break;
    case KeyKind::Shift:
        // A second tap turns Shift off again; otherwise the next character typed does.
        m_shifted = !m_shifted;
        layOutKeys();
        break;
    case KeyKind::Letters:
    case KeyKind::Digits:
        m_page = key.kind == KeyKind::Letters ? Page::Letters : Page::Digits;
        m_shifted = false;
        layOutKeys();
        break;
    }
}

void UIKeyboard::post(const char* name, const CGRect& begin, const CGRect& end)
{
    ValueDictionary info;
    info[UIKeyboardFrameBeginUserInfoKey] = valueWithCGRect(begin);
    info[UIKeyboardFrameEndUserInfoKey] = valueWithCGRect(end);
    info[UIKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
    NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, Value(std::move(info)));
}

void keepAboveKeyboard(UIView& panel)
{
    UIWindow* window = panel.window();
    UIView* parent = panel.superview();
    if (!window || !parent || !window->keyboard() || !window->keyboard()->isShown())
        return;
    // Where the panel comes to rest, which it may not have reached yet.
    const CGRect keys = CGRectMake(
        0, window->bounds().size.height - UIKeyboard::kHeight, window->bounds().size.width, UIKeyboard::kHeight);
    // The panel's frame is in its parent's coordinates, so the top of the keys has to be converted
    // before the two can be compared.
    const CGFloat keysTop = window->convertRectToView(keys, parent).origin.y;
    CGRect frame = panel.frame();
    constexpr CGFloat kClearance = 8;
    if (CGRectGetMaxY(frame) + kClearance <= keysTop)
        return;
    // With the keys' top at 264, a panel 200 high moves to y 56, which leaves 8 points clear. One
    // 300 high would land at -44 and is held at the parent's top instead, its lower part still
    // behind the keys.
    frame.origin.y = std::max<CGFloat>(parent->bounds().origin.y, keysTop - kClearance - frame.size.height);
    panel.setFrame(frame);
}

void UIKeyboard::setWanted(UIWindow& window, bool wanted)
{
    // Asking for the present state again posts nothing and starts no slide.
    if (wanted == m_shown)
        return;
    m_shown = wanted;
    // A later change supersedes the did- notification of an earlier one.
    unsigned generation = ++m_generation;
    CGRect bounds = window.bounds();
    CGRect onScreen = CGRectMake(0, bounds.size.height - kHeight, bounds.size.width, kHeight);
    // In a window 480 high the panel rests at y 264 and waits just below the edge at y 480.
    CGRect offScreen = CGRectOffset(onScreen, 0, kHeight);
    std::weak_ptr<UIView> weak = weak_from_this();
    if (wanted) {
        // Placed off screen only when it joins the window. If it is shown again while still
        // sliding out, it keeps its present frame and is not added twice.
        if (superview() != &window) {
            setFrame(offScreen);
            window.addSubview(shared_from_this());
        }
        window.keepOverlaysInFront();
        // Must come before the slide, since the panel starts hidden and is hidden again after each
        // completed hide.
        setHidden(false);
        post(UIKeyboardWillShowNotification, offScreen, onScreen);
        runTransition(true, [this, onScreen] { setFrame(onScreen); },
            [weak, this, generation, offScreen, onScreen] {
                // The weak pointer is tested first because m_generation may be read only while the
                // keyboard still exists. If a show (generation 1) is followed by a hide
                // (generation 2) before it finishes, its completion finds 1 against 2 and posts
                // nothing.
                if (!weak.lock() || generation != m_generation)
                    return;
                post(UIKeyboardDidShowNotification, offScreen, onScreen);
                // After the screens' own answers to the notice, so that
                // room is made in the layout they settled on.
                if (auto* host = dynamic_cast<UIWindow*>(superview()))
                    makeKeyboardRoom(*host);
            }, kAnimationDuration);
    } else {
        // Room is given back before the notice goes out, so observers answer it with the release
        // already under way.
        releaseKeyboardRoom();
        post(UIKeyboardWillHideNotification, onScreen, offScreen);
        runTransition(true, [this, offScreen] { setFrame(offScreen); },
            [weak, this, generation, offScreen, onScreen] {
                if (!weak.lock() || generation != m_generation)
                    return;
                // Hidden only once the slide has ended, or the panel would vanish at its start. It
                // stays a subview, ready for the next show.
                setHidden(true);
                post(UIKeyboardDidHideNotification, onScreen, offScreen);
            }, kAnimationDuration);
    }
}

void UIKeyboard::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    auto letterFont = UIFont::systemFontOfSize(20);
    auto labelFont = UIFont::systemFontOfSize(15);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const Key& key = m_keys[i];
        // Only the drawn face is inset: a 32x54 letter key shows 26x42, while touches count over
        // the full frame, so there are no dead strips between neighbours.
        const CGRect face = CGRectInset(key.frame, 3, 6);
        const bool pressed = m_pressed == i;
        // Shift turns white like a letter key while it is on, which is the sign that the next
        // letter will be a capital.
        const bool plain = key.kind == KeyKind::Character || key.kind == KeyKind::Space
            || (key.kind == KeyKind::Shift && m_shifted);
        if (pressed)
            context->setRGBFillColor(0.62, 0.66, 0.71, 1);
        else if (plain)
            context->setRGBFillColor(1, 1, 1, 1);
        else
            context->setRGBFillColor(0.68, 0.71, 0.75, 1);
        context->addRoundedRect(face, 5);
        context->fillPath();
        const UIFont& font = key.kind == KeyKind::Character ? *letterFont : *labelFont;
        // The text is given a rectangle of its own height, centred in the face, to place it
        // vertically.
        const CGFloat textHeight = sizeWithFont(key.caption, font).height;
        context->setRGBFillColor(0.1, 0.11, 0.12, 1);
        drawInRect(key.caption,
            CGRectMake(face.origin.x, face.origin.y + (face.size.height - textHeight) / 2, face.size.width, textHeight),
            font, UILineBreakMode::Clip, UITextAlignment::Center);
    }
}

}
