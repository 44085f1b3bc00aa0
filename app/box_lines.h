// The window's texts, said on a line of standard error by a run without a
// terminal ("/FASTINST" from a script, a listing that fails): the window
// speaks German, the lines speak the language of the messages. A German
// text is given on one line, as ui/line_ui.h makes it (line breaks as
// blanks, hot-key marks gone); the lines carry the English of every box,
// notice and fatal message such a run can show. A number or a name put into
// the German text is put into the English at the same place.
#pragma once

#include <string>

namespace varno {

// The German one-line text in the language of the messages: itself when
// they are German, else its English; a text not known here stays as it is.
std::string BoxLineText(const std::string& german);

}  // namespace varno
