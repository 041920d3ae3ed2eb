// The keyboard as the emulation thread samples it: a 256-entry key-down state indexed by Windows
// virtual-key codes (bit 7 = down), fed by the game window's key events on the user-interface
// thread and copied whole once per frame by the input polling on the emulation thread.
#pragma once

#include <QString>
#include <Qt>

#include <cstdint>

class QKeyEvent;

namespace kaplor {

struct Configuration;

// Virtual-key codes the program uses by name.
enum VirtualKey : uint8_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,  // Alt
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,  // Page Up
    kVkNext = 0x22,   // Page Down
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkInsert = 0x2D,
    kVkNumpad0 = 0x60,
    kVkF1 = 0x70,
    kVkLShift = 0xA0,
    kVkRShift = 0xA1,
    kVkLControl = 0xA2,
    kVkRControl = 0xA3,
    kVkLMenu = 0xA4,
    kVkRMenu = 0xA5,
    kVkOemPlus = 0xBB,
    kVkOemMinus = 0xBD,
};

// The virtual key of a Qt key (0 when it has none). `keypad` is set for keys of the numeric
// keypad; `nativeKey` is the platform's key symbol when known (it tells left and right Shift,
// Ctrl and Alt apart), else 0. A shifted symbol of the US layout maps to its unshifted key, so a
// key reads the same with or without Shift held.
uint8_t virtualKeyFromQt(int key, bool keypad, uint32_t nativeKey);

// The name of a virtual key as its key cap shows it ("X", "F2", "Enter", "←", "Num 5"); "未設定"
// for 0 (no key), "" for a code no key of ours produces.
QString virtualKeyName(uint8_t vk);

// Key events of the game window. Auto-repeated events are ignored. A press or release of a
// left or right Shift, Ctrl or Alt also sets or clears the side-neutral code (down while either
// side is down).
void keyboardKeyEvent(const QKeyEvent& event, bool down);
// The same by virtual key and, for a modifier, its side (`vk` the sided code).
void keyboardSetKey(uint8_t vk, bool down);
// Releases every key (mode switches, focus loss).
void keyboardClearAll();
// The emulation thread's once-per-frame copy.
void keyboardRead(uint8_t out[256]);
bool keyboardKeyDown(uint8_t vk);
// Releases every key of the emulation's copy source (the runner's clear after a window switch).
void keyboardReleaseAll();

// Keys for a first start without a configuration file, where every key would otherwise be
// unassigned: pad 1 on the arrows, Z (B), X (A), Space (Select), Enter (Start), turbo A on S and
// turbo B on A; the hot keys on F1-F12, '=' and '-' (frame skip), Page Down/Up (disk side) and
// Insert (disk).
void seedFirstRunKeys(Configuration& cfg);
// A first start with a game controller plugged in: pad 1 on its A/B, Back/Start, left stick and
// turbo on its X/Y, beside the keyboard. False (nothing changed) without a game controller.
bool seedFirstRunController(Configuration& cfg);

}  // namespace kaplor
