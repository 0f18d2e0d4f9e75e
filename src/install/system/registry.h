// Registry entries of the installation data, the registry merge file, App Paths and the
// PATH addition.
#pragma once

namespace bv {

// The registry entries, the merge file and App Paths.
void WriteRegistryEntries();
// The product's folders added to the system PATH.
void AddPathEntries();

}  // namespace bv
