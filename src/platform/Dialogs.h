#pragma once
// Modal message box and the two-button message dialog.
#include <string>

namespace plat {

// A plain modal message box: one text, an OK button. Called from a worker
// thread it is shown on the main thread and the worker waits for it.
// Unwinds (QuitSignal) when the launcher quit while it was open.
void msgBox(const std::string& text);

class MessageDialog {
 public:
  enum class Icon { Note, Caution, Stop, Question };
  std::string Message;        // the bold first line
  std::string Explanation;    // the smaller text below it
  std::string ActionCaption = "OK";
  std::string CancelCaption = "Cancel";
  bool CancelVisible = true;
  Icon icon = Icon::Note;

  // Shows the dialog modally; returns true when the action button was pressed,
  // false for cancel, Escape or the close box.
  bool ShowModal();
};

}  // namespace plat
