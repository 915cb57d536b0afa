/*
 * Copies the apple picture's size and cells into a window icon, narrowing the colours to int8_t in
 * unchanged order.
 */
#include "programs/apple_icon.h"

#include "content/pictures.h"

namespace zarb {

window::IconPicture appleIcon() {
    const ColourPicture apple = applePicture();
    window::IconPicture icon;
    icon.width = apple.width;
    icon.height = apple.height;
    for (int colour : apple.colours) icon.colours.push_back(static_cast<int8_t>(colour));
    return icon;
}

}  // namespace zarb
