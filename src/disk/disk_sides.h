// Disk-side operations of the hot-key actions.
#pragma once

namespace kaplor {

// Next and previous side; both leave the drive empty until the disk is inserted again.
void diskNextSide();
void diskPreviousSide();
// Inserts or ejects the disk.
void diskToggleInsert();
// The current side, counted from 0, and whether a disk is in the drive.
int diskSideNumber();
bool diskInserted();

}  // namespace kaplor
