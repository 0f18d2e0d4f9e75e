// Status text and progress of an installation run. The progress window connects itself
// as the sink when it opens; until then (and in silent runs) the values are only kept.
#pragma once
#include "core/string.h"

namespace bv {

struct ProgressSink {
  void (*status)(const String& text) = nullptr;
  void (*percent)(int percent) = nullptr;
};
void SetProgressSink(const ProgressSink& sink);

// Shows `text` as the status. Unless the run is automatic, the previous status stays at
// least the settings' StatusHoldTime on screen first (window messages keep flowing).
void SetStatus(const String& text);
// Status = localised string `number`.
void SetStatusString(int number);
void SetProgress(int percent);
// Waits out the hold time of the current status once more.
void HonourStatusHoldTime();

const String& CurrentStatus();
int CurrentProgress();

// Pumps pending window messages, then sleeps up to `ms` (at most 50 ms at a time).
void PumpMessagesFor(unsigned ms);

}  // namespace bv
