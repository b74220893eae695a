// Animation playback: Play, Stop, Reverse and Rewind, the timer tick that
// shows one frame per tick (or else one momentum step, or else tells the
// shell the view rests), applying a frame to the camera and posing the
// scene's tagged clumps.
#include <cstdlib>

#include "vxview/navigation/nav_access.h"
#include "vxview/navigation/navigation.h"

int playDirection = 0;
ScriptFrame* currentFrame = nullptr;
ScriptFrame* scriptHead = nullptr;

namespace {

// A test hook, off unless VX_TEST_TIMER_STEPS=N is set: the timer then moves
// things (a playback frame or a momentum step) N times in a run and no more,
// so a test on a real display, whose ticks come on real time, sees one known
// step. -1 means no limit.
long timerStepsLeft = -1;

long TimerStepsFromEnvironment() {
  const char* v = std::getenv("VX_TEST_TIMER_STEPS");
  if (!v || !*v) return -1;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return *end || n < 0 ? -1 : n;
}

// True when the timer may move things this tick; counts the tick if so.
bool TakeTimerStep() {
  if (timerStepsLeft == 0) return false;
  if (timerStepsLeft > 0) --timerStepsLeft;
  return true;
}

}  // namespace

void ResetWindowAreaState();
void ResetMouseNavState();

void PlayAnimation() { playDirection = 1; }
void StopAnimation() { playDirection = 0; }
void ReverseAnimation() { playDirection = -1; }

void RewindAnimation(desk::Window window) {
  if (!scriptHead) return;
  currentFrame = scriptHead;
  ApplyFrame(currentFrame);
  ShellRenderAndShow(window);
  playDirection = 0;
}

void TimerTick(desk::Window window) {
  if (playDirection != 0 && currentFrame) {
    if (!TakeTimerStep()) return;
    ApplyFrame(currentFrame);
    ShellRenderAndShow(window);
    if (playDirection > 0) {
      currentFrame = currentFrame->next ? currentFrame->next : scriptHead;
    } else if (currentFrame->prev) {
      currentFrame = currentFrame->prev;
    } else {
      ScriptFrame* last = scriptHead;
      while (last->next) last = last->next;
      currentFrame = last;
    }
    return;
  }
  if (!windowAreaMode && ShellObjectMomentum() && momentumActive && dragMode == NoDrag) {
    if (!TakeTimerStep()) return;
    MomentumStep();
    ShellRenderAndShow(window);
    return;
  }
  // Nothing moved this tick: the view rests unless a drag or the window-area
  // zoom is under way.
  ShellTimerIdle(window, dragMode == NoDrag && !windowAreaMode);
}

void ApplyFrame(const ScriptFrame* frame) {
  if (!frame || !HaveScene() || !HaveCamera()) return;
  CamSetPerspective(frame->perspective != 0);
  CamSetLookAt({frame->lookAt[0], frame->lookAt[1], frame->lookAt[2]});
  CamSetLookUp({frame->lookUp[0], frame->lookUp[1], frame->lookUp[2]});
  double w0, h0;
  CamViewWindow(w0, h0);
  double w = frame->viewWindow[0], h = frame->viewWindow[1];
  FitWindowToAspect(w, h, 1e-10, h0 / w0);
  CamSetViewWindow(w, h);
  CamSetViewOffset(frame->viewOffset[0], frame->viewOffset[1]);
  CamSetNearClip(frame->nearClip);
  CamSetFarClip(frame->farClip);
  CamSetPosition({frame->position[0], frame->position[1], frame->position[2]});
  ShellAlignHeadlight();
  for (const ClumpPose* p = frame->poses; p; p = p->next) ApplyClumpPose(p);
}

void ApplyClumpPose(const ClumpPose* pose) {
  if (!pose || !HaveScene()) return;
  // Row i of the pose becomes column i of the library's row-vector matrix.
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) m[j][i] = static_cast<float>(pose->matrix[i][j]);
  PoseClumps(pose->sceneTag, pose->partTag, m);
}

void DiscardScript() {
  FreeAnimationScript(scriptHead);
  scriptHead = nullptr;
  currentFrame = nullptr;
}

void ResetNavigationState() {
  DiscardScript();
  playDirection = 0;
  timerStepsLeft = TimerStepsFromEnvironment();
  ResetWindowAreaState();
  measure = MeasureState{};
  ResetMouseNavState();
}
