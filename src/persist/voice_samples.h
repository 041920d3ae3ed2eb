// The sampled voices of the mapper-86 board, read from their enciphered data file.
#pragma once

#include <string>

namespace kaplor {

// Where the sample file is read from; empty means "jaleco1new.dat" looked up as a data file from
// the program folder on (settings/config.h, dataFilePath).
extern std::string voiceSampleFilePath;

// Reads and deciphers the sample file and installs the samples in the sound unit when the image
// is mapper 86; otherwise, or when the file is missing or of the wrong size, removes them.
void loadVoiceSamples(bool mapper86, const std::string& programDir);

}  // namespace kaplor
