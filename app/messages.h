// The program's messages on stderr. They are written in English, where they
// arise (io/ has no Qt and knows nothing of translation), and are shown in
// Chinese under a Chinese locale: the catalog in messages.cpp holds each
// message's pattern, with %1, %2... for the parts that vary, and
// dalvo_zh_CN.ts their Chinese. The varying parts are themselves looked up,
// so a reason inside the start-up line is translated too. A message that
// matches no pattern, or a run without the Chinese messages installed,
// shows the English as written.
#pragma once

#include <string>

std::string TranslateMessage(const std::string& Message);

// The message as a line on stderr, "dalvo: " before it where it has none.
void PrintMessage(const std::string& Message);
