#pragma once

#include <string>
#include <string_view>

namespace daymark {

// Appends text as the XML library prints element text: "&", "<", ">" and
// control characters other than tab, line feed and carriage return
// escaped, and nothing from the first NUL on (values reach it as C
// strings). Writers that build their XML as text use it so that their
// output reads as the library's would.
void appendXmlEscaped(std::string& out, std::string_view text);

}
