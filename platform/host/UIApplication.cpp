#include "platform/host/UIApplication.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/foundation/WorldEnding.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HostLifecycle.h"
#include "platform/host/InstanceSocket.h"
#include "platform/host/SdlHost.h"
#include "platform/kits/ImageCache.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <cstdio>

namespace daymark {

UIApplication::UIApplication(World& world)
    : m_world(&world)
    , m_earlierPushKit(&world.service<PushKit>())
{
}

UIApplication::~UIApplication()
{
    // The kit made before the application outlives it and must not call
    // into it; one made later is gone already (services die in reverse).
    if (m_pushKit && m_pushKit == m_earlierPushKit && m_pushKit->delegate() == this)
        m_pushKit->setDelegate(nullptr);
}

void UIApplication::listenToPush()
{
    PushKit& kit = m_world->service<PushKit>();
    if (m_pushKit == &kit)
        return;
    m_pushKit = &kit;
    kit.setDelegate(this);
}

void UIApplication::registerForRemoteNotificationTypes(unsigned types)
{
    listenToPush();
    m_pushKit->registerForRemoteNotificationTypes(types);
}

void UIApplication::didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token)
{
    fireDeviceToken(token);
}

void UIApplication::didFailToRegisterForRemoteNotificationsWithError(const NSError& error)
{
    fireRegistrationFailure(error.localizedDescription());
}

void UIApplication::didReceiveRemoteNotification(const Value& payload)
{
    if (const auto* dictionary = payload.dictionary())
        fireRemoteNotification(*dictionary);
}

UIApplication& UIApplication::sharedApplication()
{
    return World::current().service<UIApplication>();
}

UIWindow* UIApplication::keyWindow() const
{
    return UIWindow::keyWindow();
}

void UIApplication::post(const char* name)
{
    NSNotificationCenter::defaultCenter().postNotificationName(name, this);
}

bool UIApplication::launch(const ValueDictionary& launchOptions)
{
    listenToPush();
    bool ok = true;
    if (m_delegate)
        ok = m_delegate->didFinishLaunchingWithOptions(*this, launchOptions);
    post("UIApplicationDidFinishLaunchingNotification");
    // A quit that came during the launch: the program ends without
    // becoming active (and starting the work that brings).
    if (!currentWorldIsEnding())
        fireDidBecomeActive();
    return ok;
}

void UIApplication::fireWillResignActive()
{
    m_state = UIApplicationState::Inactive;
    if (m_delegate)
        m_delegate->applicationWillResignActive(*this);
    post("UIApplicationWillResignActiveNotification");
}

void UIApplication::fireDidEnterBackground()
{
    m_state = UIApplicationState::Background;
    if (m_delegate)
        m_delegate->applicationDidEnterBackground(*this);
    post("UIApplicationDidEnterBackgroundNotification");
}

void UIApplication::fireWillEnterForeground()
{
    m_state = UIApplicationState::Inactive;
    if (m_delegate)
        m_delegate->applicationWillEnterForeground(*this);
    post("UIApplicationWillEnterForegroundNotification");
}

void UIApplication::fireDidBecomeActive()
{
    m_state = UIApplicationState::Active;
    if (m_delegate)
        m_delegate->applicationDidBecomeActive(*this);
    post("UIApplicationDidBecomeActiveNotification");
}

void UIApplication::fireWillTerminate()
{
    if (m_delegate)
        m_delegate->applicationWillTerminate(*this);
    post("UIApplicationWillTerminateNotification");
}

void UIApplication::fireMemoryWarning()
{
    if (m_delegate)
        m_delegate->applicationDidReceiveMemoryWarning(*this);
    UIViewController::sendMemoryWarningToLiveControllers();
    UIImage::clearNamedImageCache();
    m_world->service<ImageCache>().clearMemory();
    post("UIApplicationDidReceiveMemoryWarningNotification");
}

bool UIApplication::openURL(const std::string& url)
{
    return m_delegate && m_delegate->handleOpenURL(*this, url);
}

void UIApplication::deliverPush(const Value& payload)
{
    listenToPush();
    m_pushKit->deliverRemoteNotification(payload);
}

void UIApplication::fireRemoteNotification(const ValueDictionary& userInfo)
{
    if (m_delegate)
        m_delegate->didReceiveRemoteNotification(*this, userInfo);
}

void UIApplication::fireLocalNotification(const std::shared_ptr<UILocalNotification>& notification)
{
    if (m_delegate)
        m_delegate->didReceiveLocalNotification(*this, notification);
}

void UIApplication::fireDeviceToken(const Bytes& token)
{
    if (m_delegate)
        m_delegate->didRegisterForRemoteNotificationsWithDeviceToken(*this, token);
}

void UIApplication::fireRegistrationFailure(const std::string& error)
{
    if (m_delegate)
        m_delegate->didFailToRegisterForRemoteNotificationsWithError(*this, error);
}

void UIApplication::bringToFront()
{
    if (m_bringToFront)
        m_bringToFront();
}

void UIApplication::fireBackgroundAndReturn()
{
    fireWillResignActive();
    fireDidEnterBackground();
    fireWillEnterForeground();
    fireDidBecomeActive();
}

void UIApplication::fireQuit()
{
    applyTransitions(*this, transitionsForWindowChange(HostWindowChange::Minimized, m_state));
    fireWillTerminate();
}

ValueDictionary launchOptionsForPush(const Value& payload)
{
    if (!payload.isDictionary())
        return {};
    return { { kLaunchOptionsRemoteNotificationKey, payload } };
}

int UIApplicationMain(std::shared_ptr<UIApplicationDelegate> delegate, const std::string& launchURL,
    const Value& launchPush, ApplicationHome home)
{
    SdlHost host;
    // A quit asked for before the window opens ends the run here: the home
    // is closed as at every end, nothing launched.
    if (SdlHost::quitRequested() || currentWorldIsEnding()) {
        home.listener.reset();
        if (home.close)
            home.close();
        return 0;
    }
    std::string error;
    if (!host.open(error)) {
        std::fprintf(stderr, "daymark: %s\n", error.c_str());
        return 1;
    }
    UIApplication& application = UIApplication::sharedApplication();
    // Every end of the run (the window closed, a quit signal, the window
    // system failed or gone) closes the home the same way. The listener
    // stops before the world goes; a start from then on waits for the home
    // to be let go, and then runs itself. The window's teardown talks to
    // the window system, which may never answer (a window destroyed by
    // another client): the store is closed and the home let go first, so
    // that nothing waits on it.
    auto endRun = [&application, &home] {
        home.listener.reset();
        application.setBringToFrontHandler(nullptr);
        application.fireQuit();
        if (home.close)
            home.close();
    };
    host.setConnectionLostHandler(endRun);
    application.setDelegate(std::move(delegate));
    application.launch(launchOptionsForPush(launchPush));
    if (!launchURL.empty())
        RunLoop::main().post([&application, launchURL] { application.openURL(launchURL); });
    application.setBringToFrontHandler([&host] { host.bringToFront(); });
    // What later starts handed over while this one launched comes now, in
    // the order given, after the launch's own URL.
    if (home.listener)
        home.listener->deliverToApplication(World::current());
    int status = host.run();
    endRun();
    return status;
}

}
