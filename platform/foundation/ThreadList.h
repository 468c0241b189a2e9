#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace daymark {

// Threads started by an owner that joins them all before it goes: a
// thread whose body has returned is joined when the next one starts, the
// others by joinAll(). Each thread keeps a tag beside it (what joinAll
// may need to stop it first).
template <class Tag>
class ThreadList {
public:
    void start(std::function<void()> body, Tag tag)
    {
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::list<Entry> reaped;
        std::lock_guard lock(m_mutex);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            auto next = std::next(it);
            if (it->finished->load())
                reaped.splice(reaped.end(), m_threads, it);
            it = next;
        }
        m_threads.push_back(Entry { std::thread([body = std::move(body), finished] {
                                       body();
                                       finished->store(true);
                                   }),
            std::move(tag), finished });
        // Reaped threads have returned already, so joining them under the
        // lock cannot block.
        for (auto& entry : reaped)
            entry.thread.join();
    }

    // Hands every tag to `beforeJoin`, then joins the threads, until no
    // thread started meanwhile is left. A thread that joins the list
    // itself is detached instead: it is returning.
    template <class BeforeJoin>
    void joinAll(BeforeJoin&& beforeJoin)
    {
        for (;;) {
            std::list<Entry> threads;
            {
                std::lock_guard lock(m_mutex);
                threads.swap(m_threads);
            }
            if (threads.empty())
                return;
            for (auto& entry : threads)
                beforeJoin(entry.tag);
            for (auto& entry : threads) {
                if (entry.thread.get_id() == std::this_thread::get_id())
                    entry.thread.detach();
                else
                    entry.thread.join();
            }
        }
    }
    void joinAll()
    {
        joinAll([](Tag&) { });
    }

    // Whether a thread of the list has not returned yet.
    bool anyRunning()
    {
        std::lock_guard lock(m_mutex);
        for (const auto& entry : m_threads) {
            if (!entry.finished->load())
                return true;
        }
        return false;
    }

private:
    struct Entry {
        std::thread thread;
        Tag tag;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex m_mutex;
    std::list<Entry> m_threads;
};

}
