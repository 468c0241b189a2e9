#pragma once

#include <string>

namespace daymark {

// Says why the program does not start, where a user who started it from the
// desktop (no terminal) sees it as well: `errorText` on the error output,
// and `words` under `title` in a dialog window of its own (SDL over X or
// Wayland, the text drawn with pango in the CJK fonts), which waits for its
// "确定". Without a display only the error output says it.
//
// DAYMARK_TEST_DIALOG, a seam for tests, names a file that receives each
// dialog instead of the window system: its title, a line break, its words
// and an empty line.
void refuseStart(const std::string& errorText, const std::string& title, const std::string& words);

}
