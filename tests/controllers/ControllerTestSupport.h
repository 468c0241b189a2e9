#pragma once

#include "platform/ui/UIViewController.h"
#include "tests/ui/UiTestWorld.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// A screen that writes its life cycle into a shared journal.
class JournalController : public UIViewController {
public:
    JournalController(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : m_name(std::move(name))
        , m_journal(std::move(journal))
    {
        setTitle(m_name);
    }

    void viewDidLoad() override { note("did load"); }
    void viewWillAppear(bool) override { note("will appear"); }
    void viewDidAppear(bool) override { note("did appear"); }
    void viewWillDisappear(bool) override { note("will disappear"); }
    void viewDidDisappear(bool) override { note("did disappear"); }

private:
    void note(const char* what) { m_journal->push_back(m_name + " " + what); }

    std::string m_name;
    std::shared_ptr<std::vector<std::string>> m_journal;
};

// A window with controllers on it, and a journal to read.
class ControllerTest : public UiTest {
protected:
    std::shared_ptr<JournalController> screen(const std::string& name)
    {
        return std::make_shared<JournalController>(name, journal);
    }
    // Lets every slide end and every completion run.
    void settle()
    {
        host().advanceClock(1);
        host().runUntilIdle();
    }
    std::vector<std::string> takeJournal()
    {
        auto out = *journal;
        journal->clear();
        return out;
    }

    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
};

}
