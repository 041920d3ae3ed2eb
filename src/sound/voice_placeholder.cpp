// Placeholder for the sampled-voice player of the mapper-86 board: commands are ignored until
// the sound code that plays the voice samples replaces this file.
namespace kaplor {

void jalecoVoicePlay(int) {}

}  // namespace kaplor
