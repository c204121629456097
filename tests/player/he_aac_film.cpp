// Writes a film with HE-AAC sound for the player's tests: he_aac_film PATH SECONDS v1|v2 mono|stereo
// implicit|explicit [ffmpeg's options for the sound...].
#include "support/he_aac.h"

#include <iostream>
#include <string>

int main(int argc, char **argv) {
  if (argc < 6) {
    std::cerr << "usage: he_aac_film PATH SECONDS v1|v2 mono|stereo implicit|explicit [SOUND OPTIONS...]\n";
    return 2;
  }
  const Testing::HeAacKind kind{.parametricStereo = std::string(argv[3]) == "v2",
                                .coreChannels = std::string(argv[4]) == "stereo" ? 2u : 1u,
                                .explicitConfig = std::string(argv[5]) == "explicit"};
  std::string soundOptions;
  for (int i = 6; i < argc; ++i) soundOptions += std::string(i > 6 ? " " : "") + argv[i];
  try {
    Testing::makeHeAacFilm(argv[1], std::stod(argv[2]), kind, soundOptions);
  } catch (const std::exception &error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
}
