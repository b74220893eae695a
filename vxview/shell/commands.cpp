// Command dispatch: maps every command id of the menu, the accelerators, the
// toolbar and the run-time menu items to its action, then refreshes the
// Camera and Standard check marks.
#include "vxview/shell/commands.h"

#include "vxview/navigation/navigation.h"
#include "vxview/panels/panels.h"
#include "vxview/shell/render_context.h"
#include "vxview/shell/saved_views.h"
#include "vxview/shell/settings.h"
#include "vxview/shell/view_image.h"
#include "vxview/shell/viewer_state.h"

// Runs one command from start to finish: it first ends any pointer mode the user was in, then acts
// on the id, then brings the menu's check marks up to date. Single commands are cases of the
// switch, while lens presets, standard views, recent files and saved views are recognised by id
// range in the default branch. MainWindowProc calls it for WM_COMMAND with the timer stopped. The
// window may be gone when the action returns.
void DispatchCommand(desk::Window window, int id) {
  if (windowAreaMode) CancelWindowArea(window);
  EndMeasure(window);  // the marks stay until the next command
  switch (id) {
    case CMD_OPEN: OpenSceneDialog(window); break;
    case CMD_OPEN_SCRIPT: OpenScript(window); break;
    case CMD_SAVE_IMAGE: SaveImageCommand(window); break;
    case CMD_MEASURE: StartMeasure(window); break;
    case CMD_SHADING_SMOOTH: SetShading(window, Shading::Smooth); break;
    case CMD_SHADING_FLAT: SetShading(window, Shading::Flat); break;
    case CMD_EDGES: ToggleEdges(window); break;
    // Sent rather than posted, so MainWindowProc has asked about the settings and destroyed the
    // window by the time this returns.
    case CMD_EXIT: desk::SendMessage(mainWindow, WM_CLOSE, 0, 0); break;
    case CMD_BACKGROUND: BackgroundColourCommand(instance, window); break;
    case CMD_CAMERA_OFF: CameraOff(window); break;
    case CMD_LENS_CUSTOM: break;  // grayed, no action
    case CMD_LEVELS: OpenLevelsDialog(instance, window); break;
    case CMD_MOMENTUM:
      // The flag is flipped before the mark is set from it; settingsChanged makes WM_CLOSE offer
      // to save.
      gSettings.objectMomentum = gSettings.objectMomentum ? 0 : 1;
      desk::CheckMenuItem(desk::GetMenu(window), CMD_MOMENTUM,
                          MF_BYCOMMAND | (gSettings.objectMomentum ? MF_CHECKED : MF_UNCHECKED));
      gSettings.settingsChanged = true;
      break;
    case CMD_RESET:
      // The home view is put back before the viewport is fitted to the window, and the frame is
      // drawn last, from both.
      RestoreHomeView();
      ResizeViewport(window);
      RenderAndShow(window);
      break;
    case CMD_MOUSE_HELP: ShowMouseHelp(instance, window); break;
    case CMD_ABOUT: ShowAboutBox(instance, window); break;
    case CMD_ZOOM_IN:
      ZoomIn();
      RenderAndShow(window);
      break;
    case CMD_ZOOM_OUT:
      ZoomOut();
      RenderAndShow(window);
      break;
    case CMD_FIT:
      FitView();
      RenderAndShow(window);
      break;
    case CMD_WINDOW_AREA: StartWindowArea(window); break;
    case CMD_PLAY: PlayAnimation(); break;
    case CMD_STOP: StopAnimation(); break;
    case CMD_REVERSE: ReverseAnimation(); break;
    case CMD_REWIND: RewindAnimation(window); break;
    case CMD_LIGHTS_OFF:
      SetOtherLights(false);
      RenderAndShow(window);
      break;
    case CMD_LIGHTS_ON:
      SetOtherLights(true);
      RenderAndShow(window);
      break;
    case CMD_CTRL_W: break;
    case CMD_UP_Z: SetUpAxis(window, 1); break;
    case CMD_UP_Y: SetUpAxis(window, 2); break;
    default:
      // These tests rely on the ids of each group being consecutive.
      if (id >= CMD_LENS_FISHEYE && id <= CMD_LENS_TELESCOPIC) {
        SetLensPreset(window, id);
      } else if (id >= CMD_VIEW_FRONT && id <= CMD_VIEW_RISO) {
        // An id in the range with no matching view leaves the camera alone and draws nothing.
        if (const StandardView* view = FindStandardView(id)) {
          OrbitToDirection(view->lookAt, view->lookUp);
          RenderAndShow(window);
        }
      } else if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST) {
        // The index counts from the first id of the range: 603 - 601 opens entry 2. A failed open
        // draws no frame here.
        if (OpenRecentFile(window, id - CMD_RECENT_FIRST)) RenderAndShow(window);
      } else if (id >= CMD_SAVED_VIEW_FIRST && id <= CMD_SAVED_VIEW_LAST) {
        // Ids 800 to 814 become saved views 0 to 14.
        ApplySavedView(window, id - CMD_SAVED_VIEW_FIRST);
      }
      break;
  }
  if (!desk::IsWindow(window)) return;  // closed by File > Exit
  // Refreshed after every command that leaves the window alive, so the cases above need not know
  // which marks their action made stale.
  UpdateLensMarks(window);
  UpdateViewMarks(window);
  UpdateUpAxisMarks(window);
}
