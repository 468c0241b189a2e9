#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

namespace daymark {

// Lays image views out in rows, left to right, each row under the tallest
// view of the row before, and grows (never shrinks) to hold them. Each
// addition replays the rows from the sizes of the views already inside, so
// views added by any other path count as items too.
class ImageContainerView : public UIView {
public:
    explicit ImageContainerView(const CGRect& frame = CGRectZero);

    void addImageView(const std::shared_ptr<UIView>& view) { addSubview(view); }
    // Places the view after the others, then adds it. Hides the plain
    // addSubview for callers that hold the container.
    void addSubview(const std::shared_ptr<UIView>& view);

    std::int32_t sepV() const { return _sepV; }
    std::int32_t sepH() const { return _sepH; }

private:
    std::int32_t _sepV { 18 };
    std::int32_t _sepH { 17 };
};

}
