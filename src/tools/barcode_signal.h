// The barcode reader's signal for the mapper-16 board: the check digit, and the code turned into
// bar and space samples as the reader would send them (EAN-8 for 7 entered digits, UPC-A for 11).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "boards/bandai_fcg.h"  // BarcodeSignal, BarcodeLength

namespace kaplor {

// Check digit of 7 or 11 digits: odd positions (from the left) weigh 3, even ones 1.
// Returns -1 unless `digits` is 7 or 11 decimal digits.
int barcodeCheckDigit(std::string_view digits);

// The digits followed by their check digit ("" when the input is not 7 or 11 decimal digits).
std::string barcodeWithCheckDigit(std::string_view digits);

// Writes the signal of 7 or 11 digits plus the check digit into BarcodeSignal and sets
// BarcodeLength: quiet zone, start guard, left half, centre guard, right half, end guard, quiet
// zone. Returns false and writes nothing for any other input.
bool writeBarcodeSignal(std::string_view digits);

}  // namespace kaplor
