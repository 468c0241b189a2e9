#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIScrollView.h"

#include <memory>
#include <optional>

namespace daymark {

class UIActivityIndicatorView;

// The plug-ins bar: a paged horizontal strip of plug-in buttons for one
// day, with a spinner shown while its entries are being gathered.
class PluginScrollView : public UIScrollView {
public:
    explicit PluginScrollView(const CGRect& frame);

    const std::shared_ptr<UIActivityIndicatorView>& loadingVw() const { return m_loadingVw; }
    const std::optional<NSDate>& currentDate() const { return m_currentDate; }
    void setCurrentDate(std::optional<NSDate> date) { m_currentDate = date; }

private:
    std::shared_ptr<UIActivityIndicatorView> m_loadingVw;
    std::optional<NSDate> m_currentDate;
};

}
