// The binding's hold on the terminal: the start-up hook on select() (see
// fc_terminal.cpp) and the check that there is a terminal large enough.
#pragma once

namespace varno::ui::fc {

// While on, the toolkit's first 150 ms wait for an answerback on standard
// input is made a poll (inside tmux or screen no answer can come).
void ShortenAnswerbackWait(bool on);

}  // namespace varno::ui::fc
