// The folder both programs keep their files in: the one they are started in, or the one
// named on the command line; and, for an installed game, the player's own folder, which
// is made and filled on first use.
#pragma once

#include <optional>
#include <string>

namespace zarb {

class FileSystem;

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

// Makes the player's folder ready through `files`: creates it (and its missing parents,
// private to the player) and adds whichever of the game's files is missing, the high-score
// table copied from the file `deliveredTable` (content/missing_files.h). Returns 0, or prints
// one line on stderr naming the folder (or the missing delivered table) and the system's
// reason and returns 1.
int preparePlayersFolder(FileSystem& files, const std::string& folder, const std::string& deliveredTable,
                         const char* programName);

}  // namespace zarb
