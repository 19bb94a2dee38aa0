// What the model holds the product to that the product does not do yet.
// Where the model's result depends on it, the tests that compare the two
// leave the comparison to tests of their own, skipped while the flag is
// false, and the fuzz targets leave out the part that depends on it.
#pragma once

namespace testsupport {

// Titles over 1,024 units are shown cut, ending in U+2026.
inline constexpr bool ProductCutsLongTitles = false;
inline constexpr const char* TitleCutMissing = "title cut not in the product yet";

}  // namespace testsupport
