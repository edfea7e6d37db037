#pragma once
// Error boxes: always written to standard error, and shown by a desktop
// dialog program (zenity, kdialog or xmessage) when one is set up. The dialog
// is started directly, without a shell, and never waited for.

#include <string>
#include <sys/types.h>

namespace platform {

enum class DialogKind { Zenity, Kdialog, Xmessage };

// Looks for a dialog program on PATH when a desktop display is there and uses
// it for every later box. The program's entry point calls this; without it
// (tests, tools) boxes go to standard error only. Returns whether one was found.
bool enableDesktopDialogs();

// Uses this dialog program from now on (an absolute path).
void useDialogProgram(const std::string& path, DialogKind kind);

// Back to standard error only.
void disableDesktopDialogs();

// Writes "caption: text" to standard error and shows the dialog when set up.
void showErrorBox(const std::string& caption, const std::string& text);

// Starts the dialog for one box and returns its process id, or -1 when no
// dialog is set up or it could not start. The caller may wait for it.
pid_t spawnDialog(const std::string& caption, const std::string& text);

namespace detail {
// The same from a signal handler: no allocation, no locks; the text goes to
// file descriptor 2 directly.
void showErrorBoxFromSignal(const char* caption, const char* text);
}  // namespace detail

}  // namespace platform
