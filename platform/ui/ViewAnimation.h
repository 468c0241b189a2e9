#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace daymark {

enum class UIViewAnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
};

enum class UIViewAnimationTransition { None, FlipFromLeft, FlipFromRight, CurlUp, CurlDown };

// The old form's callbacks: animationWillStart:context: and
// animationDidStop:finished:context:.
using AnimationWillStart = std::function<void(const std::string& animationID, void* context)>;
using AnimationDidStop = std::function<void(const std::string& animationID, bool finished, void* context)>;

enum class AnimatedProperty { Center, Bounds, Alpha, Transform, BackgroundColor, Flip };
using AnimatedValue = std::variant<CGPoint, CGRect, CGFloat, CGAffineTransform, UIColor::Components>;

// What a view shows at a moment: its model values with running animations
// applied. flip scales the view horizontally during a flip transition.
struct ViewPresentation {
    CGPoint center;
    CGRect bounds;
    CGFloat alpha { 1 };
    CGAffineTransform transform;
    std::shared_ptr<const UIColor> backgroundColor;
    CGFloat flip { 1 };
};

}
