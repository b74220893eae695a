// Menu 101 (the main window's class menu) and accelerator table 108, and
// the registration of the viewer's resources with the desktop layer.
#include "vxview/resources/viewer_resources.h"

namespace {

// A menu template lists items in order; a popup's items follow it and the
// last item of each level carries MF_END.
const desk::MenuTemplateItem kMenu101[] = {
    {MF_POPUP, 0, "&File"},
    {MF_STRING, 102, "&Open...\tCtrl+O"},
    {MF_STRING, 50065, "Open &Script..."},
    {MF_STRING, 40050, "Save &Image...\tCtrl+S"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 104, "E&xit"},
    {MF_POPUP, 0, "&Settings"},
    {MF_STRING, 131, "Background Color..."},
    {MF_POPUP, 0, "Camera"},
    {MF_STRING, 40031, "&Off"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING, 40032, "&Fisheye"},
    {MF_STRING, 40033, "&Extra Wide"},
    {MF_STRING, 40034, "&Wide"},
    {MF_STRING, 40035, "&Normal"},
    {MF_STRING, 40036, "&Portrait"},
    {MF_STRING, 40037, "&Telephoto"},
    {MF_STRING, 40038, "Teles&copic"},
    {MF_STRING | MF_GRAYED | MF_END, 40039, "Custom"},
    {MF_STRING, 40012, "&Levels...\tCtrl+L"},
    {MF_STRING, 40060, "Measu&re"},
    {MF_POPUP, 0, "S&hading"},
    {MF_STRING | MF_RADIOCHECK | MF_CHECKED, 40061, "&Smooth"},
    {MF_STRING | MF_RADIOCHECK | MF_END, 40062, "&Flat"},
    {MF_STRING, 40063, "&Edges"},
    {MF_STRING | MF_END, 130, "Rotation &Momentum\tCtrl+M"},
    {MF_POPUP, 0, "&View"},
    {MF_STRING, 123, "&Reset"},
    {MF_POPUP, 0, "&Standard"},
    {MF_STRING, 40006, "&Top"},
    {MF_STRING, 40007, "B&ottom"},
    {MF_STRING, 40004, "&Front"},
    {MF_STRING, 40005, "&Back"},
    {MF_STRING, 40008, "&Right"},
    {MF_STRING, 40009, "&Left"},
    {MF_STRING, 40010, "&Isometric"},
    {MF_STRING | MF_END, 40011, "Ri&ght Isometric"},
    // the open scene's up axis (imported files are turned on import)
    {MF_POPUP | MF_END, 0, "&Up Axis"},
    {MF_STRING | MF_CHECKED, 40051, "&Z"},
    {MF_STRING | MF_END, 40052, "&Y"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_STRING, 142, "&Mouse Actions"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, 106, "&About Vistaro..."},
};

constexpr uint8_t kCtrlKey = FVIRTKEY | FNOINVERT | FCONTROL;
const desk::AccelEntry kAccelerators108[] = {
    {kCtrlKey, 'L', 40012}, {kCtrlKey, 'M', 130},   {kCtrlKey, 'O', 102},
    {kCtrlKey, 'R', 123},   {kCtrlKey, 'S', 40050}, {FVIRTKEY | FNOINVERT, uint16_t(VK_F1), 142},
    {kCtrlKey, 'W', 40020},
};

}  // namespace

void RegisterViewerResources(desk::Instance /*instance*/) {
  for (int i = 0; i < kViewerStringCount; ++i) {
    desk::ResourceAddString(kViewerStrings[i].id, kViewerStrings[i].text);
  }
  desk::ResourceAddMenu(101, kMenu101, int(sizeof kMenu101 / sizeof kMenu101[0]));
  desk::ResourceAddAccelerators(108, kAccelerators108,
                                int(sizeof kAccelerators108 / sizeof kAccelerators108[0]));
}
