// A one-line progress report on stderr for long conversions: "reading 42%",
// redrawn in place, only when enabled (the caller enables it for large
// inputs when stderr is a terminal) and only when the percentage changes.
#pragma once

struct Progress {
  bool enabled = false;
  int lastPercent = -1;
  const char* lastStage = nullptr;
};

void ProgressBegin(Progress* p, bool enabled);
void ProgressShow(Progress* p, const char* stage, double fraction);
void ProgressEnd(Progress* p);

// Whether stderr is a terminal.
bool ProgressStderrIsTerminal();
