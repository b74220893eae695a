// Timer 1: the 20-millisecond tick drives rotation momentum while the
// viewer is idle, and is stopped for the whole of a command, so nothing
// turns while a command's modal dialog is open.
#include "platform/desktop/automation.h"
#include "platform/system/clock.h"
#include "shell_fixture.h"
#include "scene_files.h"
#include "vxview/shell/commands.h"

namespace shelltest {
namespace {

std::vector<float> CameraRows() {
  r3d::Matrix* m = r3d::MatrixCreate();
  r3d::CameraGetTransform(gViewer.camera, m);
  std::vector<float> rows;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) rows.push_back(r3d::MatrixGetElement(m, r, c));
  r3d::MatrixDestroy(m);
  return rows;
}

TEST_F(ShellTest, TimerStopsForTheLengthOfACommand) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  std::vector<float> start, ticked, modalStart, modalLater, after;
  int modalTurns = 0;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); },
                 [&] {
                   // A 10-degree turn about Z as the last rotation increment.
                   r3d::Matrix* step = gViewer.rotationStep;
                   r3d::MatrixIdentity(step);
                   float c = 0.98480775f, s = 0.17364818f;
                   r3d::MatrixSetElement(step, 0, 0, c);
                   r3d::MatrixSetElement(step, 0, 1, s);
                   r3d::MatrixSetElement(step, 1, 0, -s);
                   r3d::MatrixSetElement(step, 1, 1, c);
                   gSettings.objectMomentum = 1;
                   momentumActive = true;
                   start = CameraRows();
                   sys::ClockAdvanceMs(100);
                 },
                 [&] {
                   ticked = CameraRows();
                   onModal = [&] {
                     if (modalTurns++ == 0) {
                       modalStart = CameraRows();
                       sys::ClockAdvanceMs(200);
                       return false;
                     }
                     modalLater = CameraRows();
                     return true;
                   };
                   Command(CMD_ABOUT);
                 },
                 [&] { sys::ClockAdvanceMs(100); }, [&] { after = CameraRows(); }});
  ASSERT_EQ(modalCaptions.size(), 1u);
  EXPECT_EQ(modalCaptions[0], "About Korvex - Vistaro");
  EXPECT_NE(start, ticked);           // momentum turns while idle
  EXPECT_EQ(modalStart, modalLater);  // not while the command's dialog is open
  EXPECT_NE(modalLater, after);       // and again once the command is done
}

}  // namespace
}  // namespace shelltest

namespace shelltest {
namespace {

// A drop kills timer 1 and creates it again, so its 20-millisecond period
// starts afresh when the drop has been handled. The drop here is refused
// before any load (a name longer than a path slot), so momentum keeps
// running and its steps show when the timer fires.
TEST_F(ShellTest, DropRestartsTheTimerPeriod) {
  ASSERT_TRUE(WriteFile(Path("s.vxs"), GoodScene()));
  std::vector<float> beforeDrop, lateTick, afterPeriod;
  RunViewer("", {[&] { ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path("s.vxs")})); },
                 [&] {
                   // The timer was created again at the end of that drop.
                   r3d::Matrix* step = gViewer.rotationStep;
                   r3d::MatrixIdentity(step);
                   float c = 0.98480775f, s = 0.17364818f;
                   r3d::MatrixSetElement(step, 0, 0, c);
                   r3d::MatrixSetElement(step, 0, 1, s);
                   r3d::MatrixSetElement(step, 1, 0, -s);
                   r3d::MatrixSetElement(step, 1, 1, c);
                   gSettings.objectMomentum = 1;
                   momentumActive = true;
                   sys::ClockAdvanceMs(10);  // half a period: no tick yet
                 },
                 [&] {
                   beforeDrop = CameraRows();
                   ASSERT_TRUE(desk::HeadlessDropFiles(mainWindow, {Path(std::string(300, 'x') + ".vxs")}));
                 },
                 [&] {
                   ASSERT_EQ(BoxesWith("An error occurred reading the Vistaro file: "), 1);
                   ASSERT_TRUE(momentumActive);
                   // 25 ms after the first drop, 15 after the second: the old
                   // period would have fired by now, the restarted one not.
                   sys::ClockAdvanceMs(15);
                 },
                 [&] {
                   lateTick = CameraRows();
                   sys::ClockAdvanceMs(10);  // 25 ms after the second drop
                 },
                 [&] { afterPeriod = CameraRows(); }});
  ASSERT_FALSE(beforeDrop.empty());
  EXPECT_EQ(beforeDrop, lateTick);
  EXPECT_NE(lateTick, afterPeriod);
}

}  // namespace
}  // namespace shelltest
