#include "social/ScheduleCommentManager.h"

#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpConnection.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "social/BasicAuthUtil.h"

namespace daymark {

std::shared_ptr<NSURLConnection> ScheduleCommentManager::getComments(
    const std::string& uuid, NSURLConnectionDelegate* target)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    auto userId = static_cast<std::uint64_t>(defaults.objectForKey("userid").longLongValue());
    std::string password = defaults.objectForKey("password").stringValue();

    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, kGetCommentsPath), "POST");
    request.setUserAgent(ServerRequest::standardUserAgent());
    request.setAuthorization(BasicAuthUtil::encodeAuth(userId, password));
    FormEncoding form;
    form.add("uuid", uuid);
    request.setFormBody(form);
    return NSURLConnection::initWithRequest(request.urlRequest(), target);
}

}
