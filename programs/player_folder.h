// The folder both programs keep their files in: the one they are started in, or the one
// named on the command line; and, for an installed game, the player's own folder, which
// is made and filled on first use.
#pragma once

#include <optional>
#include <string>

namespace zarb {

// Makes the game's folder the current directory before anything else runs: `folder` is the
// one named with --folder, if any; without it the program stays where it was started.
// Returns 0 to go on, or prints one line on stderr naming the folder and the system's reason
// and returns the exit code (1).
int enterGameFolder(const std::optional<std::string>& folder, const char* programName);

// Where an installed game keeps one player's files, whatever folder it is started in:
// $XDG_DATA_HOME/zarb, or $HOME/.local/share/zarb when XDG_DATA_HOME is unset, empty or
// relative (a relative one is ignored, as the base directory rules say). `folder` is empty
// when neither gives an absolute path; `problem` then says why, in a few words.
struct PlayersFolder {
    std::string folder;
    std::string problem;
};
PlayersFolder playersFolder(const char* xdgDataHome, const char* home);

// The settings file a new player's folder gets: delay unit 10, the designed pace.
inline constexpr char kDesignedPaceSettings[2] = {'\x0A', '\x00'};

// Makes the player's folder ready: creates it (and its missing parents, private to the
// player) and adds whichever of the two files is missing, the high-score table copied from
// `deliveredTable` and the settings file for the designed pace. A file that is there is
// never touched, so results and the chosen pace survive; a file added at the same moment by
// another program is kept as that program made it. Returns 0, or prints one line on stderr
// naming the folder (or the missing delivered table) and the system's reason and returns 1.
int preparePlayersFolder(const std::string& folder, const std::string& deliveredTable,
                         const char* programName);

}  // namespace zarb
