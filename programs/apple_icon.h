// The windows' icon: the apple of the main menu, cell by cell.
#pragma once

#include "frontends/window/window_options.h"

namespace zarb {

// The content's apple in the window's colours.
window::IconPicture appleIcon();

}  // namespace zarb
