#pragma once

namespace daymark {

// Asked by a base screen before its header buttons close it; true lets the
// screen close.
class NavViewDelegate {
public:
    virtual ~NavViewDelegate() = default;

    virtual bool onBackBtnClick() = 0;
    virtual bool onSaveBtnClick() = 0;
};

}
