#pragma once
namespace bv {
// The engine version the builder writes into the installation data.
constexpr const char* kEngineVersion = "45.0";
}  // namespace bv
