// The names of the game's two files, kept in the folder both programs are started in: the
// high-score table and the settings file.
#pragma once

namespace zarb {

inline constexpr char kHighScoreFileName[] = "zarbdata.dat";
inline constexpr char kSettingsFileName[] = "zarbset.dat";

}  // namespace zarb
