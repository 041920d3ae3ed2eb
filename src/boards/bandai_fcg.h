// The Bandai FCG board's serial EEPROM port (mapper 16) and the values the ROM database and the
// battery file share with it.
#pragma once

#include <cstdint>

namespace kaplor {

// Which serial protocol the game's EEPROM speaks: 0 (control, address and data bytes, most
// significant bit first), 1 (address byte with the direction in bit 7, one data byte, least
// significant bit first) or 2 (address byte, then data bytes with address increment, least
// significant bit first). Set by the ROM database lookup.
extern uint8_t EepromVariant;

// The 256 bytes of EEPROM: the battery contents of mapper-16 images and part of their state. The
// ROM database lookup clears it when an image is loaded; the board reset leaves it alone because
// the battery file has already been read into it.
extern uint8_t eepromImage[256];

// The port is a pattern matcher over the last five values written to register $D (bit 5 clock,
// bit 6 data, bit 7 read direction), not a model of the serial bus.
struct EepromPort {
    uint8_t window[5];  // $FF marks an empty entry
    uint8_t windowPos;  // 0-4
    uint8_t bitCount;
    uint8_t controlByte;
    uint8_t shiftByte;
    uint8_t dataByte;
    uint8_t readAddress;
    uint8_t readBit;
};
extern EepromPort eepromPort;

// The barcode reader's signal as the board reads it with $6000-$7FFF (bit 3): samples from index
// 0, 0 = bar (dark), 1 = space (light), read from BarcodeLength - 1 down to 0, decrementing
// BarcodeLength on each read. The barcode tool (tools/barcode_signal.h) writes a code here.
constexpr int kBarcodeModuleSamples = 200;  // samples per module (the narrowest bar or space)
constexpr int kBarcodeCapacity = 135 * kBarcodeModuleSamples;  // the longest code: 135 modules
extern uint8_t BarcodeSignal[kBarcodeCapacity];
extern int32_t BarcodeLength;

void eepromResetPort();
void eepromWritePort(uint8_t value);
// The data line as a read of $6000-$7FFF sees it: bit 4.
uint8_t eepromReadPort();

}  // namespace kaplor
