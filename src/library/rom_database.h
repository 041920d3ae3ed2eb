// The ROM database: header corrections keyed by the image's CRC-32.
#pragma once

namespace kaplor {

// Completes the parsed image (rom) from the database; does nothing when no database is loaded.
void ApplyRomDatabase();

}  // namespace kaplor
