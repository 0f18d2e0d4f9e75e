// Decimal text of a double, exactly as the C library's printf writes it (correct rounding,
// ties to even), without its formatter and floating-point conversion in the engine.
#pragma once
#include <string>

namespace bv {

// printf("%.6g", value).
std::string SixDigitText(double value);
// printf("%.1f", value), for values below 9e17 in magnitude (sizes, percentages).
std::string OneDecimalText(double value);

}  // namespace bv
