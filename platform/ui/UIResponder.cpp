/*
 * Hands each touch phase on unchanged to the next responder, and drops it where there is none. An
 * override that calls the base version therefore forwards the touches up the chain.
 */
#include "platform/ui/UIResponder.h"

namespace daymark {

void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event)
{
    if (auto* next = nextResponder())
        next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event)
{
    if (auto* next = nextResponder())
        next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event)
{
    if (auto* next = nextResponder())
        next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event)
{
    if (auto* next = nextResponder())
        next->touchesCancelled(touches, event);
}

}
