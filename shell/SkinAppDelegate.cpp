/*
 * Gives skin code access to the running application's delegate through the skin interface alone.
 */
#include "shell/SkinAppDelegate.h"

#include "platform/host/UIApplication.h"

namespace daymark {

SkinAppDelegate* currentSkinAppDelegate()
{
    return dynamic_cast<SkinAppDelegate*>(UIApplication::sharedApplication().delegate().get());
}

}
