// Progress line on stderr, redrawn with a carriage return.
#include "tools/vxs-convert/progress.h"

#include <unistd.h>

#include <cstdio>

// Keeps one status line on stderr current by returning to column zero and overprinting;
// ProgressBegin must run first, since ProgressShow compares against the state it sets.
void ProgressBegin(Progress* p, bool enabled) {
  p->enabled = enabled;
  p->lastPercent = -1;
  p->lastStage = nullptr;
}

void ProgressShow(Progress* p, const char* stage, double fraction) {
  if (!p->enabled) return;
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  int percent = (int)(fraction * 100.0);
  // Stages compare by pointer, so equal text at another address redraws.
  if (percent == p->lastPercent && stage == p->lastStage) return;
  p->lastPercent = percent;
  p->lastStage = stage;
  std::fprintf(stderr, "\r%-10s %3d%%", stage, percent);
  std::fflush(stderr);
}

void ProgressEnd(Progress* p) {
  if (p->enabled && p->lastPercent >= 0) {
    // Ten columns, a space, three digits and the percent sign make 15; 16 blanks cover them.
    std::fprintf(stderr, "\r%-16s\r", "");
    std::fflush(stderr);
  }
  p->lastPercent = -1;
  p->lastStage = nullptr;
}

bool ProgressStderrIsTerminal() { return isatty(2) == 1; }
