// The levels panel: the set of CAD levels that are on, and the modeless
// "Current Levels" dialog with its 8 x 8 toggle buttons, All On / All Off,
// the Transparent / Off choice and Apply.
#pragma once
#include <cstdint>

#include "platform/desktop/desktop.h"
#include "vxview/panels/button_set.h"

// Level L (1..64) is bit L-1: low word levels 1-32, high word 33-64.
struct LevelMask {
  uint32_t low = 0;
  uint32_t high = 0;
};

enum class OffLevelMode : int32_t { Transparent = 1, Off = 2 };

struct LevelsDialogState {
  desk::Window dialog = {};
  ButtonSet* buttons = nullptr;
  bool panelShown = false;
};

extern LevelMask levelMask;
extern OffLevelMode offLevelMode;
extern LevelsDialogState levelsDialog;

// Command 40012. A second call while the dialog is open brings it forward.
void OpenLevelsDialog(desk::Instance instance, desk::Window owner);
// After each successful scene load.
void RefreshLevelsPanel();

void CollectSceneLevels(LevelMask* mask);
// The level bit of one polygon tag: level L = tag >> 10; L >= 33 uses the
// high word, every other value (0, negatives) the low word, bit (L - 33)
// mod 32, so tags below 1024 count as level 32.
void AddTagToMask(LevelMask* mask, int32_t tag);
bool TagLevelIsOn(const LevelMask& mask, int32_t tag);
void ApplyLevelDisplay(OffLevelMode mode);
void SetLevel(int32_t index, bool on);
bool LevelIsOn(int32_t index);
void AllLevelsOn();
void AllLevelsOff();
