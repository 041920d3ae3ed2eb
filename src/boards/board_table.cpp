// The one table of supported boards: mapper number, name, reset routine, the byte size of the
// state block its saveState writes (for the disk system, the fixed part before its list of
// changed disk bytes), and why the accurate machine leaves the board to the line machine (the
// other boards run on both). Mapper 20 (disk system) is supported only when the disk BIOS was
// found.
#include "boards/boards.h"
#include "boards/mapper.h"
#include "disk/disk_system.h"

namespace kaplor {

namespace {
// The boards the accurate machine leaves to the line machine.
constexpr const char* kCounterFallback = "its IRQ counter is modelled per scanline only";
constexpr const char* kDriveFallback = "the disk drive is modelled per scanline only";
}  // namespace

const BoardInfo boardTable[] = {
    {0, "NROM", resetNrom, 0},
    {1, "MMC1", resetMmc1, 23},
    {2, "UxROM", resetUxrom, 0},
    {3, "CNROM", resetCnrom, 0},
    {4, "MMC3", resetMmc3, 25},
    {7, "AxROM", resetAxrom, 0},
    {8, "FFE F3xxx", resetFfe8, 0},
    {9, "MMC2", resetMmc2, 6},
    {10, "MMC4", resetMmc4, 6},
    {11, "Color Dreams", resetColorDreams, 0},
    {15, "100-in-1", resetMulticart15, 0},
    {16, "Bandai FCG", resetBandaiFcg, 282},
    {18, "Jaleco SS88006", resetJalecoSs88006, 128},
    {19, "Namco 106", resetNamco106, 346},
    {20, "Disk System", resetDiskSystem, kDiskStateFixedSize, kDriveFallback},
    {21, "Konami VRC4a/c", resetVrc4Mapper21, 88},
    {22, "Konami VRC2a", resetVrc2a, 64},
    {23, "Konami VRC2b/VRC4", resetVrc4Mapper23, 88},
    {24, "Konami VRC6a", resetVrc6Mapper24, 16},
    {25, "Konami VRC4b/d", resetVrc4Mapper25, 89},
    {26, "Konami VRC6b", resetVrc6Mapper26, 16},
    {32, "Irem G-101", resetIremG101, 1},
    {33, "Taito TC0190", resetTaitoTc0190, 12, kCounterFallback},
    {34, "BNROM / NINA-001", resetBnromNina, 0},
    {40, "SMB2 conversion", resetSmb2Conversion, 0},
    {64, "Tengen RAMBO-1", resetRambo1, 14},
    {65, "Irem H-3001", resetIremH3001, 21},
    {66, "GxROM", resetGxrom, 0},
    {67, "Sunsoft-3", resetSunsoft3, 20},
    {68, "Sunsoft-4", resetSunsoft4, 1},
    {69, "Sunsoft FME-7", resetSunsoftFme7, 21},
    {70, "Bandai 74161", resetBandai70, 0},
    {71, "Camerica", resetCamerica, 0},
    {72, "Jaleco JF-17", resetJalecoJf17, 0},
    {73, "Konami VRC3", resetVrc3, 8},
    {74, "MMC3 CHR RAM variant", resetMmc3Pirate74, 8210},
    {75, "Konami VRC1", resetVrc1, 4},
    {76, "Namco 109 variant", resetNamco76, 1},
    {77, "Irem 74161", resetIrem77, 0},
    {78, "Irem/Jaleco 74161", resetIrem78, 0},
    {79, "NINA-03/06", resetChrLatch79, 0},
    {80, "Taito X1-005", resetTaitoX1005, 2},
    {82, "Taito X1-017", resetTaitoX1017, 0},
    {83, "Cony", resetCony, 24},
    {85, "Konami VRC7", resetVrc7, 16},
    {86, "Jaleco JF-13", resetJalecoJf13, 0},
    {87, "Jaleco JF-xx CHR latch", resetJalecoChr87, 0},
    {88, "Namco 118 variant", resetNamco88, 1},
    {89, "Sunsoft-2", resetSunsoft2, 0},
    {90, "J.Y. Company", resetJyCompany, 144, kCounterFallback},
    {91, "Pirate line counter", resetPirate91, 8, kCounterFallback},
    {92, "Jaleco JF-19", resetJalecoJf19, 0},
    {93, "Sunsoft 74161", resetSunsoft93, 0},
    {94, "UN1ROM", resetUn1rom, 0},
    {95, "Namcot 3425", resetNamcot3425, 1},
    {97, "Irem TAM-S1", resetIremTamS1, 0},
    {101, "Jaleco CHR latch", resetJalecoChr101, 0},
    {112, "MMC3-style pirate", resetMmc3Pirate112, 13},
    {113, "NINA latch", resetLatch113, 0},
    {114, "MMC3 scrambled", resetMmc3Pirate114, 21},
    {115, "MMC3 with PRG override", resetMmc3Pirate115, 29},
    {117, "Pirate direct banks", resetPirate117, 0, kCounterFallback},
    {118, "MMC3 TxSROM", resetMmc3Txsrom, 25},
    {119, "MMC3 TQROM", resetMmc3Tqrom, 13},
    {122, "CHR latch $6000", resetChrLatch122, 0},
    {180, "UNROM $C000", resetUnromC000, 0},
    {184, "Sunsoft-1", resetSunsoft1, 0},
    {185, "CNROM protected", resetCnromProtected, 4},
    {187, "MMC3 pirate $5000", resetMmc3Pirate187, 73},
    {225, "Multicart 225", resetMulticart225, 0},
    {227, "Multicart 227", resetMulticart227, 0},
    {228, "Active Enterprises", resetActive228, 0},
    {240, "Latch $4020", resetLatch240, 0},
    {241, "32 KB PRG latch", resetLatch241, 0},
    {242, "Address latch", resetLatch242, 1},
    {243, "Sachen 74LS374N", resetSachen374N, 13},
    {244, "Address-decoded latch", resetDecoded244, 0},
    {245, "MMC3-style without counter", resetBoard245, 13},
    {246, "Four PRG latches", resetBoard246, 0},
    {248, "MMC3 PRG preset", resetMmc3Pirate248, 13},
    {249, "MMC3 permuted", resetMmc3Pirate249, 14},
    {250, "MMC3 address-line", resetMmc3Pirate250, 0, kCounterFallback},
    {251, "Multicart MMC3", resetMmc3Multicart251, 65, kCounterFallback},
    {252, "Pirate VRC4", resetPirate252, 8240, kCounterFallback},
    {254, "MMC3 protected", resetMmc3Pirate254, 33},
    {255, "Multicart 255", resetMulticart255, 0},
    {256, "MMC3 (extended)", resetMmc3, 25},
    {257, "MMC3-compatible pirate", resetMmc3Pirate257, 0},
    {258, "MMC3 CHR with 32 KB PRG", resetMmc3Pirate258, 1},
};
const int boardCount = static_cast<int>(sizeof boardTable / sizeof boardTable[0]);

}  // namespace kaplor
