// The background window: the painted window an interactive run stands in front of, and
// the owner of every later dialog.
#pragma once

namespace bv {

// Created by the settings step between the sixth and seventh field, unless the product
// or a silent run leaves it out.
void CreateBackgroundWindow();
// Brings the window back to the front (after programs were closed).
void BringBackgroundWindowToFront();

}  // namespace bv
