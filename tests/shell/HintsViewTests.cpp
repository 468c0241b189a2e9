/*
 * Checks for each hint and step that the action button covers only plain backdrop in the hint's
 * picture. Each case sets up a HintsView, moves it to the step in question and then samples the
 * picture's pixels under the button's frame. A pixel that differs from the backdrop counts as
 * marked, and the count must be zero.
 */
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "shell/HintsView.h"
#include "tests/shell/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace daymark {
namespace {

// Each step of each hint: the button never lies over the picture's arrow
// or its line of help; under the button the picture shows only its plain
// see-through backdrop.
TEST(HintsView, ButtonsLeaveThePicturesArrowAndTextClear)
{
    struct Case {
        const char* name;
        int type;
        int rows;
        int steps; // "next" taps before the looked-at step
    };
    const Case cases[] = {
        { "list screen", 1, 0, 0 },
        { "month screen, first step", 2, 5, 0 },
        { "month screen, second step", 2, 5, 1 },
        { "month screen, third step with 4 rows", 2, 4, 2 },
        { "month screen, third step with 5 rows", 2, 5, 2 },
        { "month screen, third step with 6 rows", 2, 6, 2 },
        { "note editor", 3, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SkinWorld world;
        auto hints = std::make_shared<HintsView>();
        // Type and row count are set before customInit(), so that they are known when the hint is
        // built.
        hints->setHintsType(c.type);
        hints->setMonthVwRows(c.rows);
        hints->customInit();
        for (int i = 0; i < c.steps; ++i)
            hints->action();
        auto picture = hints->bgVw()->image();
        ASSERT_TRUE(picture);
        const CGRect pictureFrame = hints->bgVw()->frame();
        const CGRect button = hints->actionBtn()->frame();
        // Pixels per point, taken from the frame the picture is shown in, so a stretched picture
        // is sampled correctly too.
        const double sx = picture->pixelWidth() / pictureFrame.size.width;
        const double sy = picture->pixelHeight() / pictureFrame.size.height;
        // A pixel near the picture's corner stands for the backdrop.
        const auto backdrop = picture->colorAtPixel(2, 2);
        int marked = 0;
        // Half-point steps reach each pixel of a picture with up to two pixels per point.
        for (CGFloat y = button.origin.y; y < CGRectGetMaxY(button); y += 0.5) {
            for (CGFloat x = button.origin.x; x < CGRectGetMaxX(button); x += 0.5) {
                int px = int((x - pictureFrame.origin.x) * sx);
                int py = int((y - pictureFrame.origin.y) * sy);
                // Parts of the button outside the picture have nothing to cover.
                if (px < 0 || py < 0 || px >= picture->pixelWidth() || py >= picture->pixelHeight())
                    continue;
                auto p = picture->colorAtPixel(px, py);
                // The 0.02 leaves room for small differences in the picture's colours.
                if (std::fabs(p.alpha - backdrop.alpha) > 0.02 || std::fabs(p.red - backdrop.red) > 0.02)
                    ++marked;
            }
        }
        EXPECT_EQ(marked, 0);
    }
}

}
}
