// Reset routines of the boards with interrupt counters (MMC3 family, unlicensed MMC3 boards,
// line-stepped counter boards).
#pragma once

#include <cstdint>

namespace kaplor {

// nintendo_mmc3.cpp
void resetMmc3();         // 4, 256
void resetMmc3Txsrom();   // 118
void resetMmc3Tqrom();    // 119
// tengen_rambo1.cpp
void resetRambo1();       // 64
// taito_tc0190.cpp
void resetTaitoTc0190();  // 33
// pirate_counters.cpp
void resetSmb2Conversion();  // 40
void resetPirate91();        // 91
void resetPirate252();       // 252
// mmc3_unlicensed.cpp
void resetMmc3Pirate74();
void resetMmc3Pirate112();
void resetPirate117();
void resetMmc3Pirate187();
void resetMmc3Pirate248();
void resetMmc3Pirate249();
void resetMmc3Pirate250();
void resetMmc3Multicart251();
void resetMmc3Pirate254();
void resetMmc3Pirate258();
// mmc3_direct.cpp
void resetMmc3Pirate114();
void resetMmc3Pirate115();
void resetMmc3Pirate257();
// konami_vrc.cpp
void resetVrc4Mapper21();
void resetVrc4Mapper23();
void resetVrc4Mapper25();
void resetVrc6Mapper24();
void resetVrc6Mapper26();
void resetVrc7();  // 85
void resetVrc3();  // 73
// The counter register that a write reaches on the Konami board of `mapper` (21, 23, 25, 24, 26,
// 85, or the pirate copy of mapper 252) as its address lines are wired; the board's own write
// handler leaves these to the caller when a machine runs the counter by CPU cycles.
enum class KonamiCounterReg { none, latchLow, latchHigh, latch, control, acknowledge };
KonamiCounterReg konamiCounterRegister(int mapper, uint16_t address);
// bandai_fcg.cpp
void resetBandaiFcg();  // 16
// jaleco_ss88006.cpp
void resetJalecoSs88006();  // 18
// namco_106.cpp
void resetNamco106();  // 19
// irem_h3001.cpp
void resetIremH3001();  // 65
// sunsoft3.cpp, sunsoft_fme7.cpp
void resetSunsoft3();     // 67
void resetSunsoftFme7();  // 69
// cony.cpp
void resetCony();  // 83
// jy_company.cpp
void resetJyCompany();  // 90
// The value the board XORs into its counter loads ($C006), for a machine that runs the counter
// itself.
uint8_t jyCompanyXor();

}  // namespace kaplor
