// An offscreen session: the desktop layer on the headless backend, driven by
// a program that has no display and no user (vxrender renders the viewer's
// window to files this way). The program lets pending work run, moves
// virtual time on, answers the open-file dialog it is about to raise, and
// reads back the texts of the message boxes shown, which nobody could see.
// Everything else a test may do to the headless backend is in automation.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace desk {

// Starts the desktop layer on the headless backend (virtual time); false
// when it does not start. OffscreenEnd shuts it down.
bool OffscreenBegin();
void OffscreenEnd();
// Dispatches posted messages, paints and due timers until nothing is left.
void OffscreenSettle();
// Moves virtual time on by ms, settling after each timer that comes due.
void OffscreenAdvanceMs(uint64_t ms);
// The next open-file dialog answers path (null: cancels) without showing.
void OffscreenAnswerFileDialog(const char* path);
// The message boxes shown since the session began: how many, and the text
// of box i (null when i >= the count). Each was answered with its first
// button.
size_t OffscreenMessageCount();
const char* OffscreenMessageText(size_t i);

}  // namespace desk
