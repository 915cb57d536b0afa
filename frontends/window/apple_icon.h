// The windows' icon: the apple of the main menu, cell by cell.
#pragma once

#include "frontends/window/window_options.h"

namespace zarb::window {

// Generated from the menu's own drawing by desktop/make_icons (see apple_icon.cpp).
IconPicture appleIcon();

}  // namespace zarb::window
