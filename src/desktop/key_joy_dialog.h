// The key and joystick settings dialog: a key box and a joystick box for every pad button,
// turbo button and hot key on five pages, and the turbo speeds. A key is captured by pressing it
// in its box; a joystick input by moving an axis or pressing a button while a joystick box has
// the focus, found by comparing the joystick states of two 10 ms timer ticks.
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "input/pads.h"
#include "input/play_keys.h"
#include "settings/config.h"

class QLineEdit;
class QSlider;
class QTimer;

namespace kaplor {

// Where the dialog reads the joysticks from: the program's joystick set, or a stand-in in tests.
class JoystickSnapshotSource {
  public:
    virtual ~JoystickSnapshotSource() = default;
    // Opens the attached joysticks; how many there are (0: none, capture does nothing).
    virtual int open() = 0;
    virtual void close() = 0;
    // The state of every open joystick now (`count` records).
    virtual void poll(JoystickState* states, int count) = 0;
};
// The program's joystick set (openJoysticks / pollJoysticks / closeJoysticks).
std::unique_ptr<JoystickSnapshotSource> systemJoystickSource();

// The hint of a key box: its number and the key's name, "88 (X)", "113 (F2)", "0 (未設定)".
QString keyBoxHint(uint8_t virtualKey);

// The map entry a box edits, by the box's tag: 10p + 0..9 for pad p (1-4) Up, Down, Left, Right,
// Start, Select, A, B, turbo A, turbo B; 50-66 the hot keys in the order the dialog lists them.
// Null pointers for a tag that names nothing.
struct InputMapEntry {
    uint8_t* key = nullptr;
    int32_t* joystick = nullptr;
    int32_t* code = nullptr;
};
InputMapEntry inputMapEntry(InputMap& map, int tag);
// The first tag of the play keys' page.
constexpr int kPlayTagFirst = 70;

class AssignBox;

class TfmDefKeyJoy : public QDialog {
  public:
    // Opens the joysticks of `source` (the program's set when null) for the dialog's lifetime.
    explicit TfmDefKeyJoy(QWidget* parent = nullptr,
                          std::unique_ptr<JoystickSnapshotSource> source = nullptr);
    ~TfmDefKeyJoy() override;

    // Copies `map` in and fills the boxes and track bars.
    void copyIn(const InputMap& map);
    // The edited map.
    const InputMap& inputMap() const { return map_; }
    // The play keys (rewind, fast-forward, pause, frame advance), on a page of their own: tags
    // 70 + PlayKey.
    void copyInPlayKeys(const PlayKeyMap& keys);
    const PlayKeyMap& playKeys() const { return play_; }

    void FormShow();
    void FormClose();
    // A key pressed in the key box of `tag` (its virtual-key code; Escape clears).
    void ed3BAKeyDown(int tag, uint8_t virtualKey);
    // Escape in the joystick box of `tag` clears its assignment.
    void edJKeyDown(int tag);
    void edJoyEnter(int tag);
    void edJoyExit();
    // One tick of the 10 ms capture timer.
    void tmJoystickTimer();

    // The state slot keys of the game window, on a page of their own: the slot window (tag 80)
    // and the undo of the last state load (tag 81). Virtual-key codes (0 none), and a joystick
    // number and input code each (code 0 none).
    uint8_t slotWindowKey = 0x24;
    uint8_t undoLoadKey = 0;
    int32_t slotWindowJoystick = 0, slotWindowJoyCode = 0;
    int32_t undoLoadJoystick = 0, undoLoadJoyCode = 0;

    int captureTag() const { return captureTag_; }
    int joystickCount() const { return joystickCount_; }

  private:
    QWidget* buildPage(const std::vector<std::pair<QString, int>>& rows, int pad);
    void showEntry(int tag);
    QWidget* buildSlotPage();
    // The entry of `tag`: the input map's, or a slot key (no joystick).
    InputMapEntry entryOf(int tag);

    std::unique_ptr<JoystickSnapshotSource> source_;
    int joystickCount_ = 0;
    InputMap map_;
    PlayKeyMap play_ = defaultPlayKeys();
    int captureTag_ = -1;
    std::vector<JoystickState> joySnapshot_;
    std::vector<JoystickState> current_;
    std::vector<AssignBox*> keyBoxes_;
    std::vector<AssignBox*> joyBoxes_;
    QSlider* turboBars_[kTurboButtons] = {};
    QTimer* tmJoystick_;
};

// Copies the key and joystick assignments of `cfg` into the dialog, shows it modally and copies
// the edited assignments back only on OK. True on OK.
bool showKeyJoyDialog(QWidget* parent, Configuration& cfg);

} // namespace kaplor
