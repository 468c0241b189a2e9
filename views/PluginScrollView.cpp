/*
 * Builds the bar with its grey spinner at the middle, taking only the size from the frame.
 */
#include "views/PluginScrollView.h"

#include "platform/ui/UIActivityIndicatorView.h"

namespace daymark {

PluginScrollView::PluginScrollView(const CGRect& frame)
    : UIScrollView(frame)
{
    m_loadingVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    m_loadingVw->setCenter(CGPointMake(frame.size.width / 2, frame.size.height / 2));
    addSubview(m_loadingVw);
}

}
