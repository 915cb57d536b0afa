// What a folder needs before either program can start in it: the high-score table and the
// settings file. Whichever is missing is added, the table from the delivered one and the
// settings for the designed pace; a file that is there is never touched, so results and the
// chosen pace survive. The installed game's launcher, the web page's first visit and the game
// folder of a build all prepare their folder this way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zarb {

class Console;
class FileSystem;

// Where the delivered table comes from: fills `bytes` and returns 0, or returns -errno. Asked
// only when the folder has no table of its own yet.
using DeliveredTable = std::function<int(std::vector<uint8_t>& bytes)>;

struct ProvideResult {
    int error = 0;                        // 0, or the errno of the first failure
    bool deliveredTableUnreadable = false;  // the failure was getting the delivered table
};

// Adds the missing files to `folder` ("" for the current one). A file added at the same
// moment by another program is kept as that program made it; one this call began but could
// not finish is removed again.
ProvideResult provideMissingFiles(FileSystem& files, const DeliveredTable& deliveredTable,
                                  const std::string& folder = {});
ProvideResult provideMissingFiles(FileSystem& files, const std::vector<uint8_t>& deliveredTable,
                                  const std::string& folder = {});

// The same in the current folder of a running program: storage that refuses the files gives
// the run-time error stop, as any file of the game that cannot be written does.
void provideMissingFiles(Console& console, const std::vector<uint8_t>& deliveredTable);

}  // namespace zarb
