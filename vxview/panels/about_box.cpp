// The About box (dialog 103) and the mouse help (dialog 135): modal, owned
// by the main window, ended only by OK or Enter; Escape and the caption's
// close button leave them open.
#include "platform/desktop/desktop.h"
#include "vxview/panels/dialog_templates.h"
#include "vxview/panels/panel_resources.h"
#include "vxview/panels/splash.h"

namespace {

// OK (Enter presses the default OK button) is the one way out.
intptr_t OkOnly(desk::Window dialog, uint32_t message, uintptr_t wParam) {
  if (message == WM_COMMAND && desk::LoWord(wParam) == IDOK) {
    desk::EndDialog(dialog, IDOK);
    return 1;
  }
  if (message == WM_COMMAND || message == WM_CLOSE) return 1;  // Escape, close box: nothing
  return 0;
}

intptr_t AboutProc(desk::Window dialog, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  if (message == WM_INITDIALOG) {
    desk::SetDlgItemText(dialog, IDC_VERSION, ABOUT_VERSION_TEXT);
    return 1;
  }
  return OkOnly(dialog, message, wParam);
}

intptr_t MouseHelpProc(desk::Window dialog, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  if (message == WM_INITDIALOG) return 1;
  return OkOnly(dialog, message, wParam);
}

}  // namespace

void ShowAboutBox(desk::Instance instance, desk::Window owner) {
  desk::DialogBox(instance, DLG_ABOUT, owner, AboutProc);
}

void ShowMouseHelp(desk::Instance instance, desk::Window owner) {
  desk::DialogBox(instance, DLG_MOUSE_HELP, owner, MouseHelpProc);
}
