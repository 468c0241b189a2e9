#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "tests/support/LayoutChecks.h"
#include "tests/ui/UiTestWorld.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace daymark {
namespace {

// The check that the screen sweep runs over every label of every screen:
// a wrapped line may start between two words, never inside one.
class BrokenWordCheck : public test::UiTest {
protected:
    BrokenWordCheck() { setTextMeasurer(world(), std::make_shared<PangoTextMeasurer>()); }
};

TEST_F(BrokenWordCheck, FindsALabelTooNarrowForAWordAndPassesOneThatWrapsBetweenWords)
{
    auto font = UIFont::systemFontOfSize(16);
    struct Case {
        const char* name;
        std::string text;
        // The label's width: room for this text and a little more.
        std::string room;
        int lines; // 0: as many as it takes
        std::vector<std::string> broken;
        // Shown by a text view that is not edited, not a label.
        bool textView { false };
    };
    const std::vector<Case> cases {
        { "narrower than its one word", "星期三", "星期", 0, { "\"星期/三\"" } },
        { "a word moves to the next line whole", "无法连接到服务器", "无法连接到服", 0, {} },
        { "one line is never wrapped", "无法连接到服务器", "无法连接到服", 1, {} },
        { "letters and digits only", "HTTP 500", "HTTP", 0, {} },
        { "set upright, a character a line", "公历", "", 0, {} },
        { "a word the dictionary lacks moves whole", "或者备份，点击确定", "或者备份，点", 0, {} },
        { "a text view narrower than its one word", "星期三", "星期", 0, { "\"星期/三\"" }, true },
        { "a text view's words move whole", "或者用本机其他", "或者用本", 0, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CGFloat width = sizeWithFont(c.room, *font).width + 2;
        std::shared_ptr<UIView> label;
        if (c.textView) {
            auto text = std::make_shared<UITextView>(CGRectMake(10, 100, width + 2 * UITextView::kTextPadding, 80));
            text->setFont(font);
            text->setEditable(false);
            text->setText(c.text);
            label = text;
        } else {
            auto plain = std::make_shared<UILabel>(CGRectMake(10, 100, width, 80));
            plain->setFont(font);
            plain->setNumberOfLines(c.lines);
            plain->setText(c.text);
            label = plain;
        }
        window().addSubview(label);
        std::vector<std::string> broken;
        for (const auto& finding : test::findLayoutFaults(host(), *label)) {
            if (finding.kind == test::LayoutFault::BrokenWord)
                broken.push_back(finding.detail.substr(0, finding.detail.find(' ')));
        }
        EXPECT_EQ(broken, c.broken);
        label->removeFromSuperview();
    }
}

}
}
