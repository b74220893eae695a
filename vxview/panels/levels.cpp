// The levels panel: which of the 64 CAD levels are on (from the polygon tags
// of the scene), the modeless "Current Levels" dialog with its 8 x 8 toggle
// buttons, and Apply, which sets every polygon's opacity from the mask.
#include "vxview/panels/levels.h"

#include <cstdio>

#include "platform/render3d/render3d.h"
#include "vxview/panels/panel_resources.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/viewer_state.h"

// Keeps one 64-bit set of CAD levels and shows it in two ways: as button looks in the modeless
// dialog and, on Apply, as polygon opacities in the scene. Opening the dialog or refreshing the
// panel rebuilds levelMask from the polygon tags; clicks, All On and All Off then change the mask
// and the looks but not the scene. ApplyLevelDisplay reads the mask polygon by polygon and
// redraws. The mask functions check for missing buttons, so they also work while the dialog is
// closed.
LevelMask levelMask;
OffLevelMode offLevelMode = OffLevelMode::Transparent;
LevelsDialogState levelsDialog;

namespace {

constexpr int LEVEL_COUNT = 64;

// Prompts "TOGGLE LEVEL n" padded to 15 characters; the table rows point here.
char levelPrompts[LEVEL_COUNT][16];
ButtonSpec levelTable[LEVEL_COUNT];
bool levelTableBuilt = false;

// Level n sits in row (n - 1) / 8 and column (n - 1) % 8: level 10 gets row 1, column 1, position
// (33, 32), images 1110 and 1210 and id 50010. The table is built once, because its contents do
// not change.
void BuildLevelTable() {
  if (levelTableBuilt) return;
  for (int n = 1; n <= LEVEL_COUNT; ++n) {
    const int r = (n - 1) / 8, c = (n - 1) % 8;
    std::snprintf(levelPrompts[n - 1], sizeof levelPrompts[n - 1], "TOGGLE LEVEL %-2d", n);
    levelTable[n - 1] = ButtonSpec{10 + 23 * c,        10 + 22 * r, LevelUpImageId(n),  LEVEL_PRESSED_IMAGE,
                                   LevelOffImageId(n), 50000 + n,   levelPrompts[n - 1]};
  }
  levelTableBuilt = true;
}

// The button area (1, 1)-(300, 300), repainted without erasing.
void InvalidateButtonArea() {
  if (levelsDialog.dialog == nullptr) return;
  const desk::Rect area{1, 1, 300, 300};
  desk::InvalidateRect(levelsDialog.dialog, &area, false);
}

void SetAllLooks(ButtonLook look) {
  if (levelsDialog.buttons == nullptr) return;
  for (int i = 0; i < LEVEL_COUNT; ++i) SetButtonLookByIndex(levelsDialog.buttons, i, look);
}

// A run of polygons with one tag adds its level once.
bool CollectTagRun(int tag, int /*count*/, void* data) {
  AddTagToMask(static_cast<LevelMask*>(data), tag);
  return true;
}

r3d::Clump* CollectClump(r3d::Clump* clump, void* data) {
  r3d::ClumpForAllTagRuns(clump, CollectTagRun, data);
  return clump;
}

// Writes an opacity for levels that are on as well, so a polygon dimmed by an earlier Apply
// returns to 1.0. The mode comes through data, the mask from the global.
r3d::Polygon* ApplyPolygon(r3d::Polygon* polygon, void* data) {
  const auto mode = *static_cast<const OffLevelMode*>(data);
  float opacity = 1.0f;
  if (!TagLevelIsOn(levelMask, r3d::PolygonGetTag(polygon)))
    opacity = mode == OffLevelMode::Transparent ? 0.5f : 0.0f;
  r3d::PolygonSetOpacity(polygon, opacity);
  return polygon;
}

r3d::Clump* ApplyClump(r3d::Clump* clump, void* data) {
  r3d::ClumpForAllPolygons(clump, ApplyPolygon, data);
  return clump;
}

// Frees the buttons and forgets the dialog; also reached when the dialog is
// destroyed with its owner.
void ForgetLevelsDialog() {
  // The fields are cleared before the buttons are destroyed, so a message arriving meanwhile sees
  // no panel, and a second call cannot destroy the same set again.
  ButtonSet* buttons = levelsDialog.buttons;
  levelsDialog.dialog = nullptr;
  levelsDialog.buttons = nullptr;
  levelsDialog.panelShown = false;
  DestroyButtonSet(buttons);
}

void CloseLevelsDialog() {
  desk::Window dialog = levelsDialog.dialog;
  if (dialog != nullptr) desk::DestroyWindow(dialog);
  ForgetLevelsDialog();
}

intptr_t LevelsDialogProc(desk::Window dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Until OpenLevelsDialog has finished, or when no buttons could be made, paint and mouse
  // messages are answered with 0, as not handled.
  const bool shown = levelsDialog.panelShown && levelsDialog.buttons != nullptr;
  switch (message) {
    case WM_INITDIALOG: return 1;
    case WM_PAINT: {
      if (!shown) return 0;
      desk::PaintStruct paint;
      desk::DC dc = desk::BeginPaint(dialog, &paint);
      DrawButtonSet(dc, levelsDialog.buttons);
      desk::EndPaint(dialog, &paint);
      return 1;
    }
    case WM_LBUTTONDOWN:
      if (shown) PressButton(levelsDialog.buttons, desk::GetXParam(lParam), desk::GetYParam(lParam), true);
      return shown ? 1 : 0;
    case WM_MOUSEMOVE:
      if (shown) TrackButton(levelsDialog.buttons, desk::GetXParam(lParam), desk::GetYParam(lParam), true);
      return shown ? 1 : 0;
    case WM_LBUTTONUP: {
      if (!shown) return 0;
      const int32_t id =
          ReleaseButton(levelsDialog.buttons, desk::GetXParam(lParam), desk::GetYParam(lParam), true);
      // With -1 there is no button to record. Otherwise the button's state after the release is
      // copied to the mask, so that mask and looks agree.
      if (id != -1)
        SetLevel(ButtonIndex(levelsDialog.buttons, id), ButtonIsOn(levelsDialog.buttons, id) == 1);
      return 1;
    }
    case WM_CLOSE: CloseLevelsDialog(); return 1;
    case WM_DESTROY:
      if (dialog == levelsDialog.dialog) ForgetLevelsDialog();
      return 0;
    case WM_COMMAND:
      switch (desk::LoWord(wParam)) {
        case IDC_ALL_ON:
          AllLevelsOn();
          InvalidateButtonArea();
          return 1;
        case IDC_ALL_OFF:
          AllLevelsOff();
          InvalidateButtonArea();
          return 1;
        case IDC_APPLY:
          if (desk::IsDlgButtonChecked(dialog, IDC_OFF_TRANSPARENT) == BST_CHECKED)
            offLevelMode = OffLevelMode::Transparent;
          else if (desk::IsDlgButtonChecked(dialog, IDC_OFF_INVISIBLE) == BST_CHECKED)
            offLevelMode = OffLevelMode::Off;
          ApplyLevelDisplay(offLevelMode);
          return 1;
        case IDC_CLOSE:
        case IDCANCEL:  // Escape, or the window manager's close request
          CloseLevelsDialog();
          return 1;
        default: return 0;
      }
    default: return 0;
  }
}

}  // namespace

void OpenLevelsDialog(desk::Instance instance, desk::Window owner) {
  // One levels dialog at a time: a second request brings it forward.
  if (levelsDialog.dialog != nullptr && desk::IsWindow(levelsDialog.dialog)) {
    desk::ShowWindow(levelsDialog.dialog, SW_SHOW);
    desk::SetFocus(levelsDialog.dialog);
    return;
  }
  BuildLevelTable();
  desk::Window dialog = desk::CreateDialog(instance, DLG_LEVELS, owner, LevelsDialogProc);
  if (dialog == nullptr) return;
  levelsDialog.dialog = dialog;
  levelsDialog.buttons = CreateButtonSet(instance, dialog, LEVEL_COUNT, levelTable);
  // Opening starts again from the scene's tags, so toggles made while the dialog was last open are
  // dropped. The buttons must exist by now: SetLevel writes each bit back unchanged, and it is
  // this call that gives each button its look.
  CollectSceneLevels(&levelMask);
  for (int i = 0; i < LEVEL_COUNT; ++i) SetLevel(i, LevelIsOn(i));
  desk::CheckRadioButton(dialog, IDC_OFF_TRANSPARENT, IDC_OFF_INVISIBLE,
                         offLevelMode == OffLevelMode::Transparent ? IDC_OFF_TRANSPARENT : IDC_OFF_INVISIBLE);
  InvalidateButtonArea();
  // Set last, so that painting starts only once the looks are in place.
  levelsDialog.panelShown = levelsDialog.buttons != nullptr;
}

void RefreshLevelsPanel() {
  CollectSceneLevels(&levelMask);
  if (!levelsDialog.panelShown || levelsDialog.buttons == nullptr) return;
  for (int i = 0; i < LEVEL_COUNT; ++i) SetLevel(i, LevelIsOn(i));
  InvalidateButtonArea();
}

void AddTagToMask(LevelMask* mask, int32_t tag) {
  // Level L = tag >> 10 (arithmetic). L >= 33 goes to the high word; any
  // other level, 0 and negatives included, to the low word, bit (L - 33)
  // mod 32: so L = 0 lands on bit 31, level 32.
  const int32_t level = tag >> 10;
  // Taking off 33 instead of 1 gives the same bit, as the two differ by 32. Tag 5120 is level 5: 5
  // - 33 = -28, and -28 & 31 = 4, the bit of level 5. Level 65 lands on bit 0 of the high word and
  // so counts as level 33.
  const uint32_t bit = 1u << (static_cast<uint32_t>(level - 33) & 31u);
  if (tag > 33791)
    mask->high |= bit;
  else
    mask->low |= bit;
}

// Must pick the same word and bit as AddTagToMask, or Apply would dim levels that were collected
// as on. Tag 33792 is level 33: i = 32, so bit 0 of the high word.
bool TagLevelIsOn(const LevelMask& mask, int32_t tag) {
  const int32_t i = (tag >> 10) - 1;
  const uint32_t bit = 1u << (static_cast<uint32_t>(i) & 31u);
  return ((i < 32 ? mask.low : mask.high) & bit) != 0;
}

void CollectSceneLevels(LevelMask* mask) {
  desk::Cursor previous = desk::SetCursor(desk::LoadCursor(IDC_WAIT));
  // Cleared first because the callbacks only add bits; without a scene the mask stays empty.
  mask->low = 0;
  mask->high = 0;
  if (gViewer.scene) r3d::SceneForAllClumps(gViewer.scene, CollectClump, mask);
  desk::SetCursor(previous);
}

void ApplyLevelDisplay(OffLevelMode mode) {
  desk::Cursor previous = desk::SetCursor(desk::LoadCursor(IDC_WAIT));
  if (gViewer.scene) r3d::SceneForAllClumps(gViewer.scene, ApplyClump, &mode);
  RenderAndShow(mainWindow);
  desk::SetCursor(previous);
}

// The index is the level less 1: index 40, level 41, is bit 8 of the high word. An index outside
// 0..63 is ignored.
void SetLevel(int32_t index, bool on) {
  if (index < 0 || index >= LEVEL_COUNT) return;
  uint32_t& word = index < 32 ? levelMask.low : levelMask.high;
  const uint32_t bit = 1u << (index % 32);
  if (on)
    word |= bit;
  else
    word &= ~bit;
  if (levelsDialog.buttons != nullptr)
    SetButtonLookByIndex(levelsDialog.buttons, index, on ? ButtonLook::Up : ButtonLook::Off);
}

bool LevelIsOn(int32_t index) {
  if (index < 0 || index >= LEVEL_COUNT) return false;
  return ((index < 32 ? levelMask.low : levelMask.high) >> (index % 32) & 1u) != 0;
}

// Sets all 64 bits, also for levels without polygons in the scene; repainting is left to the
// caller.
void AllLevelsOn() {
  levelMask.low = levelMask.high = 0xFFFFFFFFu;
  SetAllLooks(ButtonLook::Up);
}

void AllLevelsOff() {
  levelMask.low = levelMask.high = 0;
  SetAllLooks(ButtonLook::Off);
}
