#pragma once

#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIViewController.h"

#include <memory>

namespace daymark::test {

// The screen on top of the navigation stack that `screen` is in, when it is
// a Screen (or derives from one); nullptr otherwise or without a stack.
template<class Screen>
std::shared_ptr<Screen> topScreen(const UIViewController& screen)
{
    auto* navigation = screen.navigationController();
    return navigation ? std::dynamic_pointer_cast<Screen>(navigation->topViewController()) : nullptr;
}

}
