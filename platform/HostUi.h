// The host's user interface: yes/no questions and dialogs go to handlers the host installs
// through include/vandaro/Host.h. With no prompt handler a question answers No (0); with no
// dialog handler a dialog is not shown and answers 0 (Cancel), as a system without the
// dialog's template behaves.
#ifndef VANDARO_PLATFORM_HOSTUI_H
#define VANDARO_PLATFORM_HOSTUI_H

#include "vandaro/Host.h"

namespace vandaro {

void SetPromptHandler(VANDARO_PromptHandler handler, void* data);
void SetDialogHandler(VANDARO_DialogHandler handler, void* data);

// True when the host installed a dialog handler.
bool HasDialogHandler();

// Asks the user; 1 for Yes, 0 for No (also when no handler is installed).
int AskYesNo(const char* caption, const char* text);

// Shows a dialog; the handler's answer, or 0 when none is installed.
int ShowDialog(const VANDARO_Dialog& dialog);

}  // namespace vandaro

#endif
