/*
 * Fills one shared DisplayMetrics from the screen: ReadDisplayMetrics overwrites it, and Display
 * returns a reference to it, so callers see the struct's defaults until the first read.
 */
#include <windows.h>

#include "ui/display.h"

namespace bv {
namespace {
DisplayMetrics g_display;
}

void ReadDisplayMetrics() {
  if (HDC dc = GetDC(nullptr)) {
    g_display.dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
    g_display.dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
  }
  RECT work = {};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    g_display.work_left = work.left;
    g_display.work_top = work.top;
    g_display.work_right = work.right;
    g_display.work_bottom = work.bottom;
  }
  // A field whose query fails keeps its earlier value.
  g_display.monitors = GetSystemMetrics(SM_CMONITORS);
}

const DisplayMetrics& Display() { return g_display; }

}  // namespace bv
