#include "desktop/keyboard.h"

#include <QKeyEvent>

#include <atomic>

#include "input/pads.h"
#include "platform/joystick_sdl.h"
#include "settings/config.h"

namespace kaplor {

namespace {

// Written on the user-interface thread, read on the emulation thread: each entry on its own.
std::atomic<uint8_t> keyState[256];
// The virtual key each hardware key code went down as, so that its release clears the same
// entry even when Shift changed the Qt key in between.
uint8_t pressedByScanCode[256];

// X key symbols of the sided modifiers.
constexpr uint32_t kXkShiftL = 0xFFE1, kXkShiftR = 0xFFE2, kXkControlL = 0xFFE3, kXkControlR = 0xFFE4;
constexpr uint32_t kXkAltL = 0xFFE9, kXkAltR = 0xFFEA;

// A shifted symbol on the US layout -> the key it is on.
uint8_t unshiftedKey(int key) {
    switch (key) {
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal:
    case Qt::Key_Plus: return kVkOemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return kVkOemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash:
    case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return 0xDE;
    default: return 0;
    }
}

uint8_t keypadKey(int key) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint8_t>(kVkNumpad0 + (key - Qt::Key_0));
    switch (key) {
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0x6D;
    case Qt::Key_Period:
    case Qt::Key_Comma: return 0x6E;
    case Qt::Key_Slash: return 0x6F;
    default: return 0;
    }
}

}  // namespace

QString virtualKeyName(uint8_t vk) {
    if (vk == 0) return QStringLiteral("未設定");
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return QString(QChar(vk));
    if (vk >= kVkF1 && vk < kVkF1 + 24) return QStringLiteral("F%1").arg(vk - kVkF1 + 1);
    if (vk >= kVkNumpad0 && vk <= kVkNumpad0 + 9) return QStringLiteral("Num %1").arg(vk - kVkNumpad0);
    static const struct {
        uint8_t vk;
        const char* name;
    } names[] = {
        {kVkBack, "Backspace"}, {kVkTab, "Tab"}, {kVkReturn, "Enter"}, {kVkShift, "Shift"}, {kVkControl, "Ctrl"},
        {kVkMenu, "Alt"}, {0x13, "Pause"}, {0x14, "Caps Lock"}, {kVkEscape, "Esc"}, {kVkSpace, "Space"},
        {kVkPrior, "Page Up"}, {kVkNext, "Page Down"}, {0x23, "End"}, {0x24, "Home"}, {kVkLeft, "←"}, {kVkUp, "↑"},
        {kVkRight, "→"}, {kVkDown, "↓"}, {0x2C, "Print Screen"}, {kVkInsert, "Insert"}, {0x2E, "Delete"},
        {0x6A, "Num *"}, {0x6B, "Num +"}, {0x6D, "Num -"}, {0x6E, "Num ."}, {0x6F, "Num /"}, {0x90, "Num Lock"},
        {0x91, "Scroll Lock"}, {kVkLShift, "左Shift"}, {kVkRShift, "右Shift"}, {kVkLControl, "左Ctrl"},
        {kVkRControl, "右Ctrl"}, {kVkLMenu, "左Alt"}, {kVkRMenu, "右Alt"}, {0xBA, ";"}, {kVkOemPlus, "="},
        {0xBC, ","}, {kVkOemMinus, "-"}, {0xBE, "."}, {0xBF, "/"}, {0xC0, "`"}, {0xDB, "["}, {0xDC, "\\"},
        {0xDD, "]"}, {0xDE, "'"},
    };
    for (const auto& n : names)
        if (n.vk == vk) return QString::fromUtf8(n.name);
    return QString();
}

namespace {

// The side-neutral code of a sided modifier, and the other side's code.
bool modifierPair(uint8_t vk, uint8_t& neutral, uint8_t& other) {
    switch (vk) {
    case kVkLShift: neutral = kVkShift; other = kVkRShift; return true;
    case kVkRShift: neutral = kVkShift; other = kVkLShift; return true;
    case kVkLControl: neutral = kVkControl; other = kVkRControl; return true;
    case kVkRControl: neutral = kVkControl; other = kVkLControl; return true;
    case kVkLMenu: neutral = kVkMenu; other = kVkRMenu; return true;
    case kVkRMenu: neutral = kVkMenu; other = kVkLMenu; return true;
    default: return false;
    }
}

}  // namespace

uint8_t virtualKeyFromQt(int key, bool keypad, uint32_t nativeKey) {
    if (keypad) {
        if (const uint8_t vk = keypadKey(key)) return vk;
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<uint8_t>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<uint8_t>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint8_t>(kVkF1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return kVkBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kVkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kVkReturn;
    case Qt::Key_Shift: return nativeKey == kXkShiftR ? kVkRShift : kVkLShift;
    case Qt::Key_Control: return nativeKey == kXkControlR ? kVkRControl : kVkLControl;
    case Qt::Key_Alt: return nativeKey == kXkAltR ? kVkRMenu : kVkLMenu;
    case Qt::Key_AltGr: return kVkRMenu;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_PageUp: return kVkPrior;
    case Qt::Key_PageDown: return kVkNext;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return kVkLeft;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Right: return kVkRight;
    case Qt::Key_Down: return kVkDown;
    case Qt::Key_Print: return 0x2C;
    case Qt::Key_Insert: return kVkInsert;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Meta: return 0x5B;
    case Qt::Key_Menu: return 0x5D;
    case Qt::Key_NumLock: return 0x90;
    case Qt::Key_ScrollLock: return 0x91;
    default: return unshiftedKey(key);
    }
}

void keyboardSetKey(uint8_t vk, bool down) {
    if (vk == 0) return;
    keyState[vk].store(down ? 0x80 : 0, std::memory_order_relaxed);
    uint8_t neutral = 0;
    uint8_t other = 0;
    if (modifierPair(vk, neutral, other)) {
        const bool either = down || (keyState[other].load(std::memory_order_relaxed) & 0x80);
        keyState[neutral].store(either ? 0x80 : 0, std::memory_order_relaxed);
    }
}

void keyboardKeyEvent(const QKeyEvent& event, bool down) {
    if (event.isAutoRepeat()) return;
    const uint32_t scan = event.nativeScanCode();
    uint8_t vk = 0;
    if (!down && scan > 0 && scan < 256 && pressedByScanCode[scan]) {
        vk = pressedByScanCode[scan];
        pressedByScanCode[scan] = 0;
    } else {
        vk = virtualKeyFromQt(event.key(), (event.modifiers() & Qt::KeypadModifier) != 0, event.nativeVirtualKey());
        if (down && scan > 0 && scan < 256) pressedByScanCode[scan] = vk;
    }
    keyboardSetKey(vk, down);
}

void keyboardClearAll() {
    for (auto& k : keyState) k.store(0, std::memory_order_relaxed);
    for (uint8_t& k : pressedByScanCode) k = 0;
}

void keyboardRead(uint8_t out[256]) {
    for (int i = 0; i < 256; ++i) out[i] = keyState[i].load(std::memory_order_relaxed);
}

bool keyboardKeyDown(uint8_t vk) { return (keyState[vk].load(std::memory_order_relaxed) & 0x80) != 0; }

void keyboardReleaseAll() {
    for (auto& k : keyState) k.store(0, std::memory_order_relaxed);
}

void seedFirstRunKeys(Configuration& cfg) {
    // A, B, Select, Start, Up, Down, Left, Right, AutoA, AutoB.
    const uint8_t pad1[kConfigPadKeys] = {'X', 'Z', kVkSpace, kVkReturn, kVkUp, kVkDown, kVkLeft, kVkRight, 'S', 'A'};
    for (int i = 0; i < kConfigPadKeys; ++i) cfg.keyboard[0].key[i] = pad1[i];
    // Function0-Function16, by hot-key index.
    const uint8_t hot[17] = {
        kVkF1 + 4,   // save state: F5
        kVkF1 + 6,   // load state: F7
        kVkF1 + 1,   // reset: F2
        kVkF1 + 7,   // save slot up: F8
        kVkF1 + 5,   // save slot down: F6
        kVkF1 + 8,   // cheat editor: F9
        kVkF1 + 9,   // cheats on/off: F10
        kVkF1 + 11,  // screenshot: F12
        kVkF1 + 3,   // barcode input: F4
        kVkF1 + 10,  // window / full screen: F11
        kVkF1 + 2,   // ROM information: F3
        kVkOemPlus,  // frame skip up: '='
        kVkOemMinus, // frame skip down: '-'
        kVkNext,     // next disk side: Page Down
        kVkPrior,    // previous disk side: Page Up
        kVkInsert,   // insert / eject the disk: Insert
        kVkF1,       // frame rate: F1
    };
    for (int i = 0; i < 17; ++i) cfg.functionKey[i] = hot[i];
}

bool seedFirstRunController(Configuration& cfg) {
    openJoysticks();
    ControllerDefaults d;
    const bool found = sdlControllerDefaults(d);
    closeJoysticks();
    if (!found) return false;
    PadJoystick& pad = cfg.joystick[0];
    for (int b = 0; b < kPadButtons; ++b) {
        pad.control[b] = d.codes[b];
        pad.device[b] = d.joystick;
    }
    pad.control[8] = d.turboA;
    pad.control[9] = d.turboB;
    pad.device[8] = pad.device[9] = d.joystick;
    return true;
}

}  // namespace kaplor
