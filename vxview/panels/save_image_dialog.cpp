// The Save Image dialog (see save_image_dialog.h): three edit fields and
// OK / Cancel, drawn by the shared dialog code like the other panels.
#include "vxview/panels/save_image_dialog.h"

#include <cstdio>
#include <iterator>

#include "vxview/panels/dialog_templates.h"

namespace {

// Runs the Save Image dialog on the caller's choice of path, width and height. ChooseImageFile
// packs the choice and the size limit into a DialogRun and passes its address through the modal
// call; SaveImageProc fills the fields from it and, on OK, writes them back only when all three
// are valid. AddSaveImageDialog must have registered the template before.
struct DialogRun {
  SaveImageChoice* choice;
  int maxSide;
};

// A whole number in 1 .. maxSide from field id, or 0.
int ReadSide(desk::Window dialog, int id, int maxSide) {
  bool ok = false;
  int v = desk::GetDlgItemInt(dialog, id, &ok, false);
  // Zero can stand for failure because no valid side is 0. With a maxSide of 4096, say, 4096 is
  // accepted, while 4097, 0 and text that is not a number give 0.
  return ok && v >= 1 && v <= maxSide ? v : 0;
}

intptr_t SaveImageProc(desk::Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The pointer arrives only with WM_INITDIALOG, so it is kept for the later messages; being
  // static, it serves one such dialog at a time.
  static DialogRun* run = nullptr;
  switch (message) {
    case WM_INITDIALOG:
      run = reinterpret_cast<DialogRun*>(lParam);
      desk::SetDlgItemText(dialog, IDC_IMAGE_FILE, run->choice->path);
      desk::SetDlgItemInt(dialog, IDC_IMAGE_WIDTH, run->choice->width, false);
      desk::SetDlgItemInt(dialog, IDC_IMAGE_HEIGHT, run->choice->height, false);
      return 1;
    case WM_COMMAND: {
      int id = int(wParam & 0xFFFF);
      if (id == IDCANCEL) {
        desk::EndDialog(dialog, IDCANCEL);
        return 1;
      }
      if (id != IDOK || !run) return 0;
      char path[sizeof run->choice->path];
      desk::GetDlgItemText(dialog, IDC_IMAGE_FILE, path, sizeof path);
      int w = ReadSide(dialog, IDC_IMAGE_WIDTH, run->maxSide);
      int h = ReadSide(dialog, IDC_IMAGE_HEIGHT, run->maxSide);
      // Picks the first bad field in the order file, width, height; the dialog then stays open
      // with the focus there and the choice untouched.
      int bad = !path[0] ? IDC_IMAGE_FILE : !w ? IDC_IMAGE_WIDTH : !h ? IDC_IMAGE_HEIGHT : 0;
      if (bad) {
        desk::SetFocus(desk::GetDlgItem(dialog, bad));
        return 1;
      }
      std::snprintf(run->choice->path, sizeof run->choice->path, "%s", path);
      run->choice->width = w;
      run->choice->height = h;
      desk::EndDialog(dialog, IDOK);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace

void AddSaveImageDialog() {
  const uint32_t edit = ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  using desk::ControlKind;
  const desk::DialogItemTemplate items[] = {
      PanelDialogItem(ControlKind::Static, SS_RIGHT, -1, "File:", 5, 9, 30, 9),
      PanelDialogItem(ControlKind::Edit, edit, IDC_IMAGE_FILE, "", 40, 7, 160, 12),
      PanelDialogItem(ControlKind::Static, SS_RIGHT, -1, "Width:", 5, 26, 30, 9),
      PanelDialogItem(ControlKind::Edit, edit, IDC_IMAGE_WIDTH, "", 40, 24, 40, 12),
      PanelDialogItem(ControlKind::Static, SS_RIGHT, -1, "Height:", 85, 26, 30, 9),
      PanelDialogItem(ControlKind::Edit, edit, IDC_IMAGE_HEIGHT, "", 120, 24, 40, 12),
      PanelDialogItem(ControlKind::Button, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, "OK", 95, 44, 50, 14),
      PanelDialogItem(ControlKind::Button, BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, "Cancel", 150, 44, 50, 14),
  };
  desk::DialogTemplate dialog;
  dialog.caption = "Save Image";
  dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  dialog.x = 0;
  dialog.y = 0;
  dialog.cx = 207;
  dialog.cy = 63;
  dialog.fontSize = 8;
  dialog.fontFace = "MS Sans Serif";
  dialog.items = items;
  dialog.itemCount = int(std::size(items));
  desk::ResourceAddDialog(DLG_SAVE_IMAGE, &dialog);
}

bool ChooseImageFile(desk::Instance instance, desk::Window owner, SaveImageChoice& choice, int maxSide) {
  // A local is enough, because the modal call returns only after the dialog has ended. Any result
  // other than IDOK, Cancel included, gives false.
  DialogRun run{&choice, maxSide};
  return desk::DialogBoxParam(instance, DLG_SAVE_IMAGE, owner, SaveImageProc,
                              reinterpret_cast<intptr_t>(&run)) == IDOK;
}
