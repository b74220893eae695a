// Shared fixture of the desktop tests: the layer started on the headless
// backend for each test, a scratch directory, and a small window class
// whose procedure records the messages it gets.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

struct Seen {
  desk::Window window;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

// Messages seen by windows of the "TestClass" class, in order.
extern std::vector<Seen> gSeen;

class DeskTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A visible top-level "TestClass" window (outer size 400 x 420, with menu when given).
  desk::Window MakeWindow(desk::Menu menu = nullptr, int w = 400, int h = 420);
  std::vector<Seen> SeenOf(uint32_t message) const;
  std::string scratch;
};
