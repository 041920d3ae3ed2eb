// The hot-key actions the runner carries out at the end of a picture: one bit each. The input
// service's hot keys (input/pads.h) hand out these codes.
#pragma once

#include <cstdint>

namespace kaplor {

enum Action : int32_t {
    kActionSaveState = 0x1,
    kActionLoadState = 0x2,
    kActionPause = 0x4,
    kActionResume = 0x8,
    kActionReset = 0x10,
    kActionScreenMode = 0x20,    // window request
    kActionCheatEditor = 0x40,   // window request
    kActionCheatSwitch = 0x80,
    kActionFrameSkip = 0x100,
    kActionSlotUp = 0x200,
    kActionSlotDown = 0x400,
    kActionScreenshot = 0x800,
    kActionDiskPrevious = 0x2000,
    kActionDiskInsert = 0x4000,
    kActionRomInfo = 0x10000,    // window request
    kActionShowFps = 0x20000,
    kActionBarcode = 0x40000,    // window request
    kActionDiskNext = 0x80000,
    kActionSlotWindow = 0x100000,  // window request
    kActionUndoLoad = 0x200000,    // window request (the window pauses the game around it)
};

}  // namespace kaplor
