/*
 * Keeps the run's status text and percentage in file-level state and passes each change to the
 * sink's callbacks when they are set. Before SetStatus replaces a status, it waits out the
 * previous status's hold time while pumping window messages. Automatic runs and the very first
 * status skip that wait.
 */
#include <windows.h>

#include "install/run/progress.h"
#include "install/run/run_options.h"
#include "install/run/settings.h"

namespace bv {
namespace {
ProgressSink g_sink;
String g_status;
int g_percent = 0;
ULONGLONG g_status_shown_at = 0;
}  // namespace

void SetProgressSink(const ProgressSink& sink) { g_sink = sink; }

void PumpMessagesFor(unsigned ms) {
  ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    // Sleeps at most 50 ms per round so queued messages are still handled; 120 ms left gives
    // sleeps of 50, 50, then 20.
    Sleep(static_cast<DWORD>(end - now < 50 ? end - now : 50));
  }
}

void HonourStatusHoldTime() {
  if (Options().automatic || g_status_shown_at == 0) return;
  ULONGLONG hold = Settings().status_hold_time;
  ULONGLONG elapsed = GetTickCount64() - g_status_shown_at;
  if (elapsed < hold) PumpMessagesFor(static_cast<unsigned>(hold - elapsed));
}

void SetStatus(const String& text) {
  HonourStatusHoldTime();
  g_status = text;
  g_status_shown_at = GetTickCount64();
  if (g_sink.status) g_sink.status(text);
}

void SetStatusString(int number) { SetStatus(LocalizedString(number)); }

void SetProgress(int percent) {
  g_percent = percent;
  if (g_sink.percent) g_sink.percent(percent);
}

const String& CurrentStatus() { return g_status; }
int CurrentProgress() { return g_percent; }

}  // namespace bv
