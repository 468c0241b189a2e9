#include "platform/kits/DocumentInteraction.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Text.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/AnswerAlerts.h"
#include "platform/ui/UIAlertView.h"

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
    auto path = url && url->scheme() == "file" ? percentDecode(url->path()) : std::nullopt;
    bool isDirectory = false;
    if (!path || !NSFileManager().fileExistsAtPath(*path, isDirectory) || isDirectory)
        return false;
    // The menu keeps the controller until it is answered.
    auto self = shared_from_this();
    auto sheet = AnswerActionSheet::initWithTitle(
        formatString("用其他应用打开“%@”", name()), "取消", "", { openTitle }, [self, path = *path](int index) {
            if (index == 0) {
                if (self->m_delegate)
                    self->m_delegate->documentInteractionControllerWillBeginSendingToApplication(
                        *self, URLOpener::openerProgram());
                self->open(path);
            }
            if (self->m_delegate)
                self->m_delegate->documentInteractionControllerDidDismissOpenInMenu(*self);
        });
    sheet->showInView(view);
    return true;
}

std::string UIDocumentInteractionController::openFailureMessage(
    OpenFailure failure, const std::string& program, const std::string& path)
{
    if (failure == OpenFailure::NoOpener)
        return formatString("没有找到打开文件的程序“%@”。文件已保存在：%@", program, path);
    return formatString("“%@”没能打开这个文件，可能没有能打开它的程序。文件已保存在：%@", program, path);
}

void UIDocumentInteractionController::open(const std::string& path)
{
    // Whatever goes wrong, the user learns it and where the file is, so
    // that it can still be opened by hand.
    const std::string program = URLOpener::openerProgram();
    auto report = [program, path](OpenFailure failure) {
        UIAlertView::initWithTitle(openFailedTitle, openFailureMessage(failure, program, path), nullptr, "确定")
            ->show();
    };
    const bool started = URLOpener::shared().openDocument(m_url, [report](bool opened) {
        if (!opened)
            report(OpenFailure::OpenerFailed);
    });
    if (!started)
        report(OpenFailure::NoOpener);
}

}
