#include "platform/foundation/NSNotificationCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"
#include "tests/support/KeyboardChecks.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

// How a form answers the tap on its field.
enum class Fault {
    None,
    // Its delegate keeps the field from editing.
    Refuses,
    // The form lays itself out again on the keyboard's notice and the
    // field's row, no longer shown, takes the field out of the window.
    DropsTheFieldForTheKeys,
    // The field's editing builds the form anew: a new field takes the old
    // one's place.
    Rebuilds,
    // The field edits, but its delegate lets no key in.
    DropsKeys,
};

// A form of one field and a save button under it, in a controller.
class Form : public UIViewController, public UITextFieldDelegate {
public:
    explicit Form(Fault fault)
        : m_fault(fault)
    {
        auto root = std::make_shared<UIView>(CGRectMake(0, 20, 320, 460));
        setView(root);
        build();
        m_save = std::make_shared<UIButton>(CGRectMake(20, 120, 280, 40));
        m_save->setTitle("保存", UIControlStateNormal);
        root->addSubview(m_save);
    }
    ~Form() override
    {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        if (m_field)
            m_field->setDelegate(nullptr);
    }

    bool textFieldShouldBeginEditing(UITextField&) override { return m_fault != Fault::Refuses; }
    void textFieldDidBeginEditing(UITextField& field) override
    {
        if (m_fault != Fault::Rebuilds || m_rebuilt || &field != m_field.get())
            return;
        m_rebuilt = true;
        auto old = m_field;
        build();
        old->setDelegate(nullptr);
        old->removeFromSuperview();
        m_field->becomeFirstResponder();
    }
    bool textField(UITextField&, NSRange, const std::string&) override { return m_fault != Fault::DropsKeys; }

private:
    void build()
    {
        m_field = std::make_shared<UITextField>(CGRectMake(20, 60, 280, 30));
        m_field->setPlaceholder("车辆牌照");
        m_field->setDelegate(this);
        if (m_fault == Fault::DropsTheFieldForTheKeys) {
            NSNotificationCenter::defaultCenter().addObserver(
                this, UIKeyboardDidShowNotification, [this](const NSNotification&) { m_field->removeFromSuperview(); });
        }
        view()->addSubview(m_field);
    }

    Fault m_fault;
    bool m_rebuilt { false };
    std::shared_ptr<UITextField> m_field;
    std::shared_ptr<UIButton> m_save;
};

class KeyboardCheck : public test::UiTest { };

// The sweep's keyboard check fails a form whose tapped field never takes
// the keys, and one that a tap rebuilds; it passes a sound one.
TEST_F(KeyboardCheck, FailsAFieldThatNeverTakesTheKeysAndATapThatRebuildsTheForm)
{
    struct Case {
        std::string name;
        Fault fault;
        // What the finding says, or nothing for none.
        std::string says;
    };
    const std::vector<Case> cases {
        { "a sound form", Fault::None, "" },
        { "a field that refuses to edit", Fault::Refuses, "gave it no keyboard" },
        { "a form that drops the field for the keys", Fault::DropsTheFieldForTheKeys, "rebuilt the form" },
        { "a form built anew on the tap", Fault::Rebuilds, "rebuilt the form" },
        { "a field that lets no key in", Fault::DropsKeys, "did not reach it" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = std::make_shared<Form>(c.fault);
        window().addSubview(form->view());
        auto settle = [this] { host().advanceClock(1); };
        settle();
        const auto found = test::findKeyboardFaults(host(), *form->view(), settle);
        if (c.says.empty()) {
            EXPECT_TRUE(found.empty()) << found.front().title << ": " << found.front().detail;
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found.front().title, "车辆牌照");
            EXPECT_NE(found.front().detail.find(c.says), std::string::npos) << found.front().detail;
        }
        EXPECT_FALSE(window().keyboard() && window().keyboard()->isShown()) << "the keyboard went again";
        form->view()->removeFromSuperview();
        settle();
    }
}

}
}
