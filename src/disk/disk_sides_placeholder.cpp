// Placeholder until the disk drive lands: side 0, no disk in the drive, nothing changes.
#include "disk/disk_sides.h"

namespace kaplor {

void diskNextSide() {}
void diskPreviousSide() {}
void diskToggleInsert() {}
int diskSideNumber() { return 0; }
bool diskInserted() { return false; }

}  // namespace kaplor
