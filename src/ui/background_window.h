// The background window: the painted window an interactive run stands in front of, and
// the owner of every later dialog.
#pragma once
#include "core/string.h"

namespace bv {

// Created by the settings step between the sixth and seventh field, unless the product
// or a silent run leaves it out. It paints from the installation settings.
void CreateBackgroundWindow();
// Repaints the window with the settings read after it was created (the picture among them).
void RefreshBackgroundWindow();
// Brings the window back to the front (after programs were closed).
void BringBackgroundWindowToFront();
// Hides and destroys the window (the end of the process).
void DestroyBackgroundWindow();
// The window (an HWND), or null when there is none.
void* BackgroundWindowHandle();

// How a title or copyright line is fitted: the size in points it is drawn at, its extent in
// pixels and its shadow offset. `dc` is the device context (an HDC) it is measured on.
struct FittedLine {
  int points = 0, width = 0, height = 0, shadow = 0;
};
FittedLine FitBackgroundLine(void* dc, const String& text, const String& face, int start_points, int shadow_factor,
                             int client_w);

}  // namespace bv
