#include "library/rom_database.h"

namespace kaplor {

// No database is read yet.
void ApplyRomDatabase() {}

}  // namespace kaplor
