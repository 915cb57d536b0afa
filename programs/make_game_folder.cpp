// Build-time tool behind `make game-folder`: makes the build's game folder ready the way the
// installed game makes a player's folder, so the files a rebuild finds there stay as they are.
//
//   make_game_folder <folder> <delivered zarbdata.dat>
#include <cstdio>

#include "console/posix/real_file_system.h"
#include "programs/player_folder.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_game_folder <folder> <delivered zarbdata.dat>\n");
        return 64;
    }
    return zarb::preparePlayersFolder(zarb::realFileSystem(), argv[1], argv[2], "make_game_folder");
}
