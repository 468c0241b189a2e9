#pragma once

#include "platform/ui/UIView.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class MasterViewController;
class UIImageView;
class UILabel;
struct NSNotification;

// What the right side menu offers the sync strip: the table over whose
// account header the strip lies while a request is queued or running. The
// side menu implements it; a side menu that does not (or none at all)
// leaves the strip parked behind the master screen.
class SyncIndicatorSideMenu {
public:
    virtual ~SyncIndicatorSideMenu() = default;
    // Null before the menu's view has loaded.
    virtual std::shared_ptr<UIView> syncIndicatorTable() const = 0;
};

// The strip that tells what the sync is doing: a turning icon and one line
// of text. It learns everything from the sync service's notifications and
// never calls the sync engine. At a request's queueing it moves into the
// side menu and turns; at the end of a request that ran it stores the
// time, refreshes the views, may enable the "group" plug-in and
// re-registers birthday reminders. When no request is open any more it
// stops after the current half turn and parks again at the back of the
// master screen's view, so an idle window has nothing to animate.
//
// The progress notifications arrive on the sync thread while a manual sync
// may hold the main thread waiting for that very request, so no handler
// waits for the main thread: texts and moves are handed to it.
class SyncIndicatorView : public UIView {
public:
    static constexpr CGRect defaultFrame { { 0, 1 }, { 230, 46 } };
    static constexpr double halfTurnDuration = 0.6;

    // Builds the strip and starts observing the five notifications.
    explicit SyncIndicatorView(const CGRect& frame = defaultFrame);
    ~SyncIndicatorView() override;

    // The screen whose view the strip parks in and whose side menu it moves
    // into; not owned, cleared by the master screen when it goes.
    void setMasterScreen(MasterViewController* master) { m_master = master; }

    void startSyncAnimation();
    // The current half turn finishes; no new one starts.
    void stopSyncAnimation() { animated = false; }
    bool isAnimated() const { return animated; }
    // Sets the label's text on the main thread, later; none changes nothing.
    void updateSyncStatusLblWithText(std::optional<std::string> text);
    // Asks the server to sync the bound Google calendar (blocking). Uses
    // nothing of the strip, so a worker may run it after the strip is gone.
    static void syncGoogleCalendar();
    // Main thread: the end-of-request refresh of the views and the parking.
    void refreshAllUI();
    // Back at the back of the master screen's view unless already there; the
    // side menu calls it when it is about to show with no request queued.
    void park();

    const std::shared_ptr<UIImageView>& syncIndicatorIcon() const { return m_syncIndicatorIcon; }
    const std::shared_ptr<UILabel>& syncStatusLbl() const { return m_syncStatusLbl; }

    // The handlers, public so that the notification centre's blocks and
    // tests reach them on the thread the notification came on.
    void syncWillStart(const NSNotification& notification);
    void syncStartedCallBack(const NSNotification& notification);
    void syncItemCallBack(const NSNotification& notification);
    void syncSourceEventCallBack(const NSNotification& notification);
    void syncProcessEnded(const NSNotification& notification);

private:
    void animationIndicatorVw();
    void moveIntoSideMenu();
    void enableGroupPluginIfNeeded();
    void endOneRequest();
    // Runs on the main thread later, while the strip still exists.
    void onMain(std::function<void(SyncIndicatorView&)> block);

    std::shared_ptr<UIImageView> m_syncIndicatorIcon;
    std::shared_ptr<UILabel> m_syncStatusLbl;
    std::atomic<bool> animated { false };
    // Written and read on the sync thread.
    std::atomic<int> totalClientItem { 0 };
    std::atomic<int> totalServerItem { 0 };
    // Requests queued or running, as told by their queueing and their end:
    // the icon turns while one is open. Each request ends exactly once.
    std::atomic<int> m_openRequests { 0 };
    MasterViewController* m_master { nullptr };
    bool m_turning { false };
};

}
