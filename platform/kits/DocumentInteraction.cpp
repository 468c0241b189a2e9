/*
 * Turns paths into file URLs and offers the file behind one to the desktop. The controller holds
 * only the URL; presenting checks it against the disk and shows a sheet, whose answer callback
 * calls URLOpener and the delegate.
 */
#include "platform/kits/DocumentInteraction.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Text.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/AnswerAlerts.h"

namespace daymark {

std::string fileURLWithPath(const std::string& path)
{
    std::string url = "file://";
    for (const auto& segment : componentsSeparatedByString(path, "/")) {
        if (segment.empty())
            continue;
        url += "/" + percentEncode(segment);
    }
    return url;
}

std::shared_ptr<UIDocumentInteractionController> UIDocumentInteractionController::interactionControllerWithURL(std::string url)
{
    auto controller = std::make_shared<UIDocumentInteractionController>();
    controller->m_url = std::move(url);
    return controller;
}

std::string UIDocumentInteractionController::name() const
{
    auto url = NSURL::URLWithString(m_url);
    return url ? url->lastPathComponent() : std::string();
}

bool UIDocumentInteractionController::presentOpenInMenuFromRect(const CGRect&, UIView& view, bool)
{
    auto url = NSURL::URLWithString(m_url);
    // Undoes the encoding of fileURLWithPath, since the disk check needs the plain path; it stays
    // empty for an unparsable URL or another scheme.
    auto path = url && url->scheme() == "file" ? percentDecode(url->path()) : std::nullopt;
    bool isDirectory = false;
    if (!path || !NSFileManager().fileExistsAtPath(*path, isDirectory) || isDirectory)
        return false;
    // The menu keeps the controller until it is answered.
    auto self = shared_from_this();
    auto sheet = AnswerActionSheet::initWithTitle(
        formatString("用其他应用打开“%@”", name()), "取消", "", { openTitle }, [self](int index) {
            // Index 0 is openTitle, the one entry in the list; any other answer goes straight to
            // the dismissal call.
            if (index == 0) {
                if (self->m_delegate)
                    self->m_delegate->documentInteractionControllerWillBeginSendingToApplication(
                        *self, URLOpener::openerProgram());
                URLOpener::shared().openDocument(self->m_url);
            }
            if (self->m_delegate)
                self->m_delegate->documentInteractionControllerDidDismissOpenInMenu(*self);
        });
    sheet->showInView(view);
    return true;
}

}
