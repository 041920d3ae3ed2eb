/*
 * Turns an errno value into a short reason, falling back to a general sentence.
 */
#include "persist/failure_text.h"

#include <cstring>

namespace kaplor {

std::string fileErrorText(int err, const char* general) { return err != 0 ? std::strerror(err) : general; }

}  // namespace kaplor
