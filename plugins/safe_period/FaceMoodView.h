#pragma once

#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UIImageView;
class UILabel;

// One mood of the daily note: a face over its name. A touch toggles the
// selection while selectable; the face shows its highlighted image and the
// name its highlighted colour while selected. Faces are independent.
class FaceMoodView : public UIView {
public:
    static constexpr CGSize kFaceSize { 30, 30 };

    explicit FaceMoodView(const CGRect& frame = CGRectZero);
    // A face of the package's images "<image>.png" and "<image>_hl.png".
    FaceMoodView(const CGRect& frame, const std::string& image, const std::string& name);
    ~FaceMoodView() override;

    const std::shared_ptr<UIImageView>& faceImage() const { return m_faceImage; }
    const std::shared_ptr<UILabel>& moodLabel() const { return m_moodLabel; }
    bool selectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }

    void setHighlighted(bool highlighted);
    bool isSelected() const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UIImageView> m_faceImage;
    std::shared_ptr<UILabel> m_moodLabel;
    bool m_selectable { true };
};

}
