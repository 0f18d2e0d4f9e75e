// File associations: the product's file types, their verbs and icons.
#pragma once

namespace bv {

void RegisterFileAssociations();

}  // namespace bv
