#pragma once

#include "platform/graphics/Geometry.h"

#include <memory>
#include <string>

namespace daymark {

class UIDocumentInteractionController;
class UIView;
class UIViewController;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual std::shared_ptr<UIViewController> documentInteractionControllerViewControllerForPreview(
        UIDocumentInteractionController&)
    {
        return nullptr;
    }
    virtual void documentInteractionControllerWillBeginSendingToApplication(
        UIDocumentInteractionController&, const std::string& /*application*/) { }
    virtual void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) { }
};

// Offers a file to other programs: the open-in menu asks the user, and
// "打开" hands the file to the desktop's program for its type (URLOpener's
// openDocument, xdg-open in the app), which tells when that fails.
class UIDocumentInteractionController : public std::enable_shared_from_this<UIDocumentInteractionController> {
public:
    static constexpr const char* openTitle = "打开";

    // url is a "file:" URL (fileURLWithPath).
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(std::string url);

    const std::string& URL() const { return m_url; }
    void setURL(std::string url) { m_url = std::move(url); }
    const std::string& UTI() const { return m_uti; }
    void setUTI(std::string uti) { m_uti = std::move(uti); }
    // The file's name, from the URL.
    std::string name() const;
    UIDocumentInteractionControllerDelegate* delegate() const { return m_delegate; }
    // Not retained.
    void setDelegate(UIDocumentInteractionControllerDelegate* delegate) { m_delegate = delegate; }

    // Shows the menu over the window of view; false (and no menu) when the
    // URL names no file.
    bool presentOpenInMenuFromRect(const CGRect& rect, UIView& view, bool animated);

private:
    std::string m_url;
    std::string m_uti;
    UIDocumentInteractionControllerDelegate* m_delegate { nullptr };
};

// "file://" and the path, each segment percent-encoded.
std::string fileURLWithPath(const std::string& path);

}
