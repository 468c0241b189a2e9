#pragma once

#include <string>

namespace daymark {

// Shows the one-button warnings of the birthday screens.
class AlertMessageManager {
public:
    // Clearing every birthday that the store refused.
    static constexpr const char* kNotClearedMessage
        = "生日没有清除（磁盘可能已满，或数据库文件是只读的）。请腾出存储空间后重试";

    // The one instance of the process (of the world), made on first use.
    static AlertMessageManager& defaultAlertMessageManager();

    // An alert titled with the text of "Warning", the message and one
    // button with the text of "Confirm"; nobody hears its answer. On the
    // main thread.
    void showConfirmAlertMessage(const std::string& message) const;
};

}
