#pragma once

#include "platform/foundation/Value.h"
#include "platform/host/InstanceSocket.h"
#include "platform/kits/Push.h"

#include <functional>
#include <memory>
#include <string>

namespace daymark {

class UIApplication;
class UILocalNotification;
class UIWindow;
class World;

// The launch options' entry that holds a push payload (a dictionary).
inline constexpr const char* kLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

// The application's delegate: the host calls it as the application
// launches, changes state, opens URLs and receives notifications.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    virtual bool didFinishLaunchingWithOptions(UIApplication& application, const ValueDictionary& launchOptions)
    {
        (void)application, (void)launchOptions;
        return true;
    }
    virtual bool handleOpenURL(UIApplication& application, const std::string& url)
    {
        (void)application, (void)url;
        return false;
    }
    virtual void didReceiveRemoteNotification(UIApplication& application, const ValueDictionary& userInfo)
    {
        (void)application, (void)userInfo;
    }
    virtual void didReceiveLocalNotification(
        UIApplication& application, const std::shared_ptr<UILocalNotification>& notification)
    {
        (void)application, (void)notification;
    }
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication& application, const Bytes& deviceToken)
    {
        (void)application, (void)deviceToken;
    }
    virtual void didFailToRegisterForRemoteNotificationsWithError(UIApplication& application, const std::string& error)
    {
        (void)application, (void)error;
    }
    virtual void applicationWillResignActive(UIApplication& application) { (void)application; }
    virtual void applicationDidEnterBackground(UIApplication& application) { (void)application; }
    virtual void applicationWillEnterForeground(UIApplication& application) { (void)application; }
    virtual void applicationDidBecomeActive(UIApplication& application) { (void)application; }
    virtual void applicationWillTerminate(UIApplication& application) { (void)application; }
    virtual void applicationDidReceiveMemoryWarning(UIApplication& application) { (void)application; }
};

enum class UIApplicationState { Active, Inactive, Background };

// The running application: its delegate, state and badge. The host (or a
// test) fires the transitions; each calls the delegate and posts the
// platform's notification of the same name. It hears the push kit from
// launch (or from registerForRemoteNotificationTypes) and hands tokens and
// payloads to its delegate as the platform did.
class UIApplication : private PushDelegate {
public:
    explicit UIApplication(World& world);
    ~UIApplication() override;

    static UIApplication& sharedApplication();

    const std::shared_ptr<UIApplicationDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    UIApplicationState applicationState() const { return m_state; }
    int applicationIconBadgeNumber() const { return m_badge; }
    void setApplicationIconBadgeNumber(int number) { m_badge = number < 0 ? 0 : number; }
    UIWindow* keyWindow() const;

    // Launch: didFinishLaunching with the options, then active.
    bool launch(const ValueDictionary& launchOptions = {});
    void fireWillResignActive();
    void fireDidEnterBackground();
    void fireWillEnterForeground();
    void fireDidBecomeActive();
    void fireWillTerminate();
    // The delegate hears of it, then every live screen
    // (didReceiveMemoryWarning); the image caches' memory is dropped and
    // the notification goes out.
    void fireMemoryWarning();
    // A URL opened into the application goes to the delegate. Whoever
    // opened it chose its text, so a URL never becomes a push, whatever it
    // says.
    bool openURL(const std::string& url);
    // A payload from the push channel, handed to the push kit, which tells
    // the delegate on the main run loop.
    void deliverPush(const Value& payload);
    // Registers with the push kit; the token or the failure reaches the
    // delegate on the main run loop.
    void registerForRemoteNotificationTypes(unsigned types);
    void fireRemoteNotification(const ValueDictionary& userInfo);
    void fireLocalNotification(const std::shared_ptr<UILocalNotification>& notification);
    void fireDeviceToken(const Bytes& token);
    void fireRegistrationFailure(const std::string& error);

    // A later start on this home handed over to this instance: the host
    // brings the window forward (restored when minimised).
    void bringToFront();
    void setBringToFrontHandler(std::function<void()> handler) { m_bringToFront = std::move(handler); }

    // Moves to the background and back to active (a return to the app).
    void fireBackgroundAndReturn();
    // The desktop's quit (the window closed, SIGTERM, the display gone)
    // goes to the background first, as a phone app always does before it
    // is ended: will-resign-active and did-enter-background when the
    // application is not there yet, then will-terminate.
    void fireQuit();

private:
    void post(const char* name);
    void listenToPush();
    void didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(const NSError& error) override;
    void didReceiveRemoteNotification(const Value& payload) override;

    World* m_world { nullptr };
    PushKit* m_pushKit { nullptr };
    PushKit* m_earlierPushKit { nullptr };

    std::shared_ptr<UIApplicationDelegate> m_delegate;
    std::function<void()> m_bringToFront;
    UIApplicationState m_state { UIApplicationState::Inactive };
    int m_badge { 0 };
};

// What the running instance holds of its home around its window: the
// listener it made as it claimed the home, whose hand-overs reach the
// application once it is launched, and the closing of the home (the
// store closed, then the home let go), done once the application has quit
// and before the window is torn down, which waits on the window system.
struct ApplicationHome {
    std::unique_ptr<InstanceSocket> listener;
    std::function<void()> close;
};

// The platform's entry point: installs the delegate, launches, and runs the
// host (the SDL window) until it closes; meanwhile the home's listener
// takes the links and pushes that later `daymark <url>` and
// `daymark --push <JSON>` calls hand over. A URL given to this launch is
// opened once launched; a push payload (a dictionary) given to it is the
// launch options' push entry. Returns the exit status.
int UIApplicationMain(std::shared_ptr<UIApplicationDelegate> delegate, const std::string& launchURL = {},
    const Value& launchPush = Value(), ApplicationHome home = {});

// The launch options for a push payload: the payload as the push entry;
// nothing for anything but a dictionary.
ValueDictionary launchOptionsForPush(const Value& payload);

}
