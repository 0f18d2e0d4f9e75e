// Display metrics read once at start for the windows of the user interface.
#pragma once

namespace bv {

struct DisplayMetrics {
  int dpi_x = 96, dpi_y = 96;
  int work_left = 0, work_top = 0, work_right = 0, work_bottom = 0;
  int monitors = 1;
};

void ReadDisplayMetrics();
const DisplayMetrics& Display();

}  // namespace bv
