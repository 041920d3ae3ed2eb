// Reset routines of the boards without an interrupt counter.
#pragma once

namespace kaplor {

// discrete.cpp
void resetNrom();             // 0
void resetUxrom();            // 2
void resetCnrom();            // 3
void resetAxrom();            // 7
void resetColorDreams();      // 11
// Installs its handler from page 7 ($7000) instead of 8, so the NINA-001 registers at $7FFD-$7FFF
// and the cartridge RAM beside them all pass through it.
void resetBnromNina();        // 34
// Takes writes anywhere from page 6 ($6000) up to page 15.
void resetGxrom();            // 66
void resetCamerica();         // 71
void resetUn1rom();           // 94
// Like mappers 2, 71 and 94, it powers on with the first and last 16 KB and CHR RAM; only the
// write handler differs.
void resetUnromC000();        // 180
void resetCnromProtected();   // 185

// nintendo_mmc1.cpp
void resetMmc1();  // 1

// nintendo_mmc2.cpp
void resetMmc2();  // 9
void resetMmc4();  // 10

// konami_vrc1_vrc2.cpp
void resetVrc2a();  // 22
void resetVrc1();   // 75

// irem.cpp
void resetIremG101();   // 32
void resetIrem77();     // 77
void resetIrem78();     // 78
// Powers on with the last 16 KB at both $8000 and $C000, then lets writes switch only $C000.
void resetIremTamS1();  // 97

// sunsoft.cpp
void resetSunsoft4();   // 68
void resetSunsoft2();   // 89
void resetSunsoft93();  // 93
void resetSunsoft1();   // 184

// bandai.cpp
void resetBandai70();  // 70

// jaleco.cpp
void resetJalecoJf17();    // 72
// JF-13, CHR 87 and CHR 101 take writes from page 6 ($6000); JF-17 and JF-19 start at page 8.
void resetJalecoJf13();    // 86
void resetJalecoChr87();   // 87
// The only Jaleco board here that powers on with the first 32 KB instead of the first and last 16
// KB.
void resetJalecoJf19();    // 92
void resetJalecoChr101();  // 101

// namco.cpp
void resetNamco76();     // 76
void resetNamco88();     // 88
void resetNamcot3425();  // 95

// taito.cpp
void resetTaitoX1005();  // 80
void resetTaitoX1017();  // 82

// multicart.cpp
void resetMulticart15();   // 15
void resetMulticart225();  // 225
void resetActive228();     // 228
void resetMulticart227();  // 227
void resetLatch242();      // 242
void resetMulticart255();  // 255

// unlicensed.cpp
void resetFfe8();         // 8
void resetChrLatch79();   // 79
void resetLatch113();     // 113
void resetChrLatch122();  // 122
void resetLatch240();     // 240
void resetLatch241();     // 241
void resetSachen374N();   // 243
void resetDecoded244();   // 244
void resetBoard245();     // 245
void resetBoard246();     // 246

}  // namespace kaplor
