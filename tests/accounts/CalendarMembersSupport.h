/*
 * Puts the calendar manager screen in front of a test and gives it hands and eyes. The constructor
 * starts a peer, points the web host at it and writes the sign-in defaults; openCalendar() then
 * pushes a filled screen, and the small helpers find cells, tap buttons and read the alert. Taps
 * and replies take effect through settle(), so a case that taps the host directly calls it before
 * looking at the result. closeAll() ends a case and returns to the root screen.
 */
#pragma once

#include "accounts/CalendarManagerViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"
#include "shell/UISyncAlertView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark::test {

// The launched app signed in as "daymark" (user id 5), the web server on a
// fake peer, and the calendar manager screen opened on a calendar.
class CalendarMembersTest : public LaunchedAppTest {
protected:
    // Real time allowed for a local exchange; only a broken transport nears it.
    static constexpr double kPatience = test::kHangGuard;

    CalendarMembersTest()
    {
        // The peer runs before its host is read, and the override is in place before a test body
        // can open a screen.
        peer.start();
        m_host.emplace(ServerHosts::web, peer.host());
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("5"), "userid");
        defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
        defaults.setObject(Value("daymark"), "username");
    }
    // The simulated status is static and would outlast the fixture, so a case that sets it need
    // not reset it.
    ~CalendarMembersTest() override { Reachability::setSimulatedStatus(std::nullopt); }

    static std::string L(std::string_view key) { return NSLocalizedString(key, ""); }

    // An existing server calendar at the user's level, with members as the
    // calendars list hands them over.
    std::shared_ptr<CalendarManagerViewController> openCalendar(
        std::int32_t level, bool primary, const std::vector<ValueDictionary>& members = {}, bool isNew = false)
    {
        // The fields and members are filled in before the push, so the screen already has them
        // when it first appears.
        auto screen = std::make_shared<CalendarManagerViewController>();
        screen->isNew = isNew;
        screen->calendarId = 9;
        screen->calendarName = "团队";
        screen->calendarColor = "3366CC";
        screen->accessType = level;
        screen->isPrimary = primary;
        screen->calendarUUID = "srv-uuid-9";
        for (const auto& member : members)
            screen->addExistUser(member);
        app().navigationController()->pushViewController(screen, true);
        settle();
        return screen;
    }

    // The kind is given as text, as in the member keys, and parsed to a number. A zero invitation
    // or phone leaves its key out instead of storing 0: existing("-100", "wang", 12, 2) yields
    // four keys, and adding 70 and 13812345678 yields six.
    static ValueDictionary existing(const char* kind, const char* name, std::int64_t id, std::int64_t level,
        std::int64_t invitation = 0, std::int64_t phone = 0)
    {
        ValueDictionary member { { "accountType", Value(std::int64_t(std::stoll(kind))) },
            { "accountName", Value(name) }, { "accountId", Value(id) }, { "accessType", Value(level) } };
        if (invitation)
            member["invitationId"] = Value(invitation);
        if (phone)
            member["cellPhone"] = Value(phone);
        return member;
    }

    // The clock moves first and layout follows, so views changed by the advance are laid out
    // before the case reads them.
    void settle()
    {
        host().advanceClock(1);
        host().window().layoutIfNeeded();
    }
    bool onTop(const std::shared_ptr<UIViewController>& screen)
    {
        return app().navigationController()->topViewController() == screen;
    }
    std::shared_ptr<UIViewController> top() { return app().navigationController()->topViewController(); }
    std::shared_ptr<UITableViewCell> cell(UINavViewController& screen, int section, int row)
    {
        return screen.navTableVw()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section));
    }
    // Looks only at the direct subviews of the content view and takes the first match. A null row
    // gives null, so the result of cell() can be passed straight in.
    template <typename T> std::shared_ptr<T> inCell(const std::shared_ptr<UITableViewCell>& row)
    {
        if (!row)
            return nullptr;
        for (const auto& view : row->contentView()->subviews()) {
            if (auto found = std::dynamic_pointer_cast<T>(view))
                return found;
        }
        return nullptr;
    }
    void tapAlertButton(UIAlertView& alert, std::size_t index)
    {
        ASSERT_LT(index, alert.buttons().size());
        host().tap(*alert.buttons()[index]);
        settle();
    }
    // The screen may still hold an alert that was dismissed; having a superview is what counts as
    // shown.
    std::string shownMessage(CalendarManagerViewController& screen)
    {
        return screen.shownAlert() && screen.shownAlert()->superview() ? screen.shownAlert()->message() : "(none)";
    }
    // The end of a case: an alert still up would take the next case's taps.
    void closeAll(CalendarManagerViewController& screen)
    {
        if (screen.shownAlert() && screen.shownAlert()->superview()) {
            // Without a delegate, closing with index 0 can't confirm the question that is still
            // up.
            screen.shownAlert()->setDelegate(nullptr);
            screen.shownAlert()->dismissWithClickedButtonIndex(0, false);
        }
        app().navigationController()->popToRootViewControllerAnimated(false);
        settle();
    }
    // Until the screen's request was answered and its progress alert gone.
    void awaitReply(const std::function<bool()>& answered)
    {
        RunLoop::main().runUntil(answered, kPatience);
        settle();
    }

    FakePeer peer;

private:
    // Declared after the peer and so destroyed before it: the override ends while the peer still
    // exists. Optional, because the peer's host is read only after start().
    std::optional<ScopedServerHost> m_host;
};

}
