/*
 * Drives the three listener classes by hand and checks what they leave behind: posted
 * notifications and lines in the sync log. The fixture sends the log to the test world's caches
 * directory, observes the status, source and item notifications and turns each into a Posted
 * record. The listener tests then compare the whole vector, so a missing, extra or misplaced post
 * fails just as a wrong value does. Nothing waits between the calls and the comparison, so a
 * listener has to post before its method returns.
 */
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/syncml/SyncMLLog.h"
#include "sync/SyncListeners.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace daymark {
namespace {

// One posted notification as an observer sees it: -1 for a key not sent.
struct Posted {
    std::string name;
    int type { -1 };
    // Stays empty when no source name was sent, so an absent name and an empty one look the same
    // here.
    std::string sourceName;
    int count { -1 };
    bool operator==(const Posted&) const = default;
};

class SyncListenersTest : public test::WorldTest {
protected:
    void SetUp() override
    {
        // Has to be the directory logText() reads from.
        SyncMLLog::instance().setLogPath(world().cachesPath());
        SyncMLLog::instance().setLevel(LogLevel::Debug);
        for (const char* name : { kFunambolSyncStatusNotification, kFunambolSyncSourceNotification,
                 kFunambolSyncItemNotification }) {
            NSNotificationCenter::defaultCenter().addObserver(this, name, [this](const NSNotification& n) {
                Posted p;
                p.name = n.name;
                // Each of the three notifications has to carry a userInfo, even when it holds only
                // the type.
                const Value& info = *n.userInfo;
                // Posted has no place for a fourth key, so this bound is what would reveal one.
                EXPECT_LE(info.count(), 3u);
                if (!info["NotificationType"].isMissing())
                    p.type = info["NotificationType"].intValue();
                if (!info["SourceName"].isMissing())
                    p.sourceName = info["SourceName"].stringValue();
                if (!info["ItemCount"].isMissing())
                    p.count = info["ItemCount"].intValue();
                posted.push_back(p);
            });
        }
    }
    // The center outlives the test and the callbacks hold this, so they have to be gone before the
    // fixture is.
    void TearDown() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

    std::string logText()
    {
        // If the file could not be opened the text comes out empty, and the searches in the tests
        // then fail.
        std::ifstream file(world().cachesPath() + "/synclog.html");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::vector<Posted> posted;
};

TEST_F(SyncListenersTest, NamesAndKeysAreTheOnesObserversKnow)
{
    EXPECT_STREQ(kClentSyncSyncWillStart, "ClentSync_SyncWillStart");
    EXPECT_STREQ(kFunambolSyncStartNotification, "FunambolSync_SyncStartNotification");
    EXPECT_STREQ(kFunambolSyncEndedNotification, "FunambolSync_SyncEndedNotification");
    EXPECT_STREQ(kFunambolSyncProcessEndedNotification, "FunambolSync_SyncProcessEndedNotification");
    EXPECT_STREQ(kFunambolSyncStatusNotification, "FunambolSync_StatusNotification");
    EXPECT_STREQ(kFunambolSyncSourceNotification, "FunambolSync_SourceNotification");
    EXPECT_STREQ(kFunambolSyncItemNotification, "FunambolSync_ItemNotification");
}

TEST_F(SyncListenersTest, ItemsAreCountedPerSideFromOne)
{
    MacSyncItemListener listener("Daymark");
    SyncItemEvent e { 0, "Daymark", "Daymark", "k" };
    listener.itemAddedByServer(e);
    listener.itemAddedByServer(e);
    listener.itemDeletedByServer(e);
    // The client side counts on its own: this item is its number 1 although three server items
    // came before it, and the next server item goes on with 4. Adding, updating and deleting share
    // the one counter of their side.
    listener.itemUpdatedByClient(e);
    listener.itemUpdatedByServer(e);
    listener.itemAddedByClient(e);
    listener.itemDeletedByClient(e);
    const char* item = kFunambolSyncItemNotification;
    EXPECT_EQ(posted,
        (std::vector<Posted> { { item, 49, "Daymark", 1 }, { item, 49, "Daymark", 2 }, { item, 50, "Daymark", 3 },
            { item, 54, "Daymark", 1 }, { item, 51, "Daymark", 4 }, { item, 52, "Daymark", 2 },
            { item, 53, "Daymark", 3 } }));
    EXPECT_NE(logText().find("item added by server"), std::string::npos);
}

TEST_F(SyncListenersTest, SourcePhasesCarryTheLastClientTotal)
{
    MacSyncSourceListener listener("birth");
    SyncSourceEvent e { 0, "birth", "birth", 200, 0 };
    listener.syncSourceBegin(e);
    e.data = 5;
    listener.syncSourceTotalClientItems(e);
    // Posts nothing and leaves only a log line, so the seven calls of this test give six records.
    listener.syncSourceSyncModeRequested(e);
    // The server total travels in its own post only. The phases after it carry 5 again, the client
    // total, and the begin above carried 0 because no total was known yet.
    e.data = 7;
    listener.syncSourceTotalServerItems(e);
    listener.syncSourceServerBegin(e);
    listener.syncSourceServerEnd(e);
    listener.syncSourceEnd(e);
    const char* source = kFunambolSyncSourceNotification;
    EXPECT_EQ(posted,
        (std::vector<Posted> { { source, 33, "birth", 0 }, { source, 36, "birth", 5 }, { source, 37, "birth", 7 },
            { source, 38, "birth", 5 }, { source, 39, "birth", 5 }, { source, 34, "birth", 5 } }));
    std::string log = logText();
    EXPECT_NE(log.find("[birth] Total client items to send = 5"), std::string::npos);
    EXPECT_NE(log.find("[birth] Total server items to receive = 7"), std::string::npos);
    EXPECT_NE(log.find("syncSourceSyncModeRequested"), std::string::npos);
}

TEST_F(SyncListenersTest, SyncPhasesPostOnlyTheirType)
{
    MacSyncListener listener("Daymark");
    SyncEvent e { 0, "connection lost", 2001 };
    listener.syncBegin(e);
    listener.sendInitialization(e);
    listener.sendModifications(e);
    listener.sendFinalization(e);
    // The error text is looked for in the log alone; the posts of this listener carry neither a
    // source name nor a count. The six calls give five posts.
    listener.syncError(e);
    listener.syncEnd(e);
    const char* status = kFunambolSyncStatusNotification;
    EXPECT_EQ(posted,
        (std::vector<Posted> { { status, 1, "", -1 }, { status, 4, "", -1 }, { status, 6, "", -1 },
            { status, 3, "", -1 }, { status, 2, "", -1 } }));
    std::string log = logText();
    EXPECT_NE(log.find("sending modifications"), std::string::npos);
    EXPECT_NE(log.find("sync error: connection lost"), std::string::npos);
}

}
}
