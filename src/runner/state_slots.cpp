// The runner's state slots: the save and load of a slot's state file with its picture, and the
// undo of the last load.
#include "persist/save_state.h"
#include "persist/state_picture.h"
#include "runner/runner.h"
#include "video/palette.h"

namespace kaplor {

bool Runner::saveState(int32_t slot) {
    if (!open_ || tune_ || slot < 0 || slot > 9) return false;
    const std::string name = emu_.saveStateFileName(slot);
    std::string why;
    if (!saveStateToFile(name, &why)) {
        showMessage(failureMessage("Real Time Save", why, name));
        return false;
    }
    // The picture only serves the slot window: a state saved without one still loads.
    writeStatePicture(name, installedPaletteNumber);
    showMessage("Real Time Save to " + name);
    return true;
}

bool Runner::loadState(int32_t slot) {
    if (!open_ || tune_ || slot < 0 || slot > 9) return false;
    const std::string name = emu_.saveStateFileName(slot);
    std::vector<uint8_t> before = snapshot();
    std::string why;
    // A state that does not load leaves the running game as it was, and the undo as it was.
    if (!loadStateFromFile(name, &why)) {
        showMessage(failureMessage("Real Time Load", why, name));
        return false;
    }
    beforeLoad_ = std::move(before);
    showMessage("Real Time Load from " + name);
    return true;
}

bool Runner::undoLoad() {
    if (beforeLoad_.empty()) return false;
    const bool restored = restore(beforeLoad_.data(), beforeLoad_.size());
    beforeLoad_.clear();
    return restored;
}

}  // namespace kaplor
