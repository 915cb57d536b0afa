/*
 * Keeps the list of open gamepads and turns their buttons and left sticks into key events.
 * Everything enters through take: added and removed events change the list, while button and axis
 * events look up the pad's player by its place in it and may give a key. Each pad remembers where
 * its stick last stood, so that only a new push gives a key, not every motion report.
 */
#include "frontends/window/sdl_pads.h"

#include <algorithm>
#include <string_view>

#include "console/key_table.h"

namespace zarb::window {
namespace {

enum class Control { kNone, kUp, kDown, kLeft, kRight, kEnter, kEscape };

Control controlOfButton(uint8_t button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return Control::kUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Control::kDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Control::kLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Control::kRight;
        case SDL_CONTROLLER_BUTTON_A:
        case SDL_CONTROLLER_BUTTON_START: return Control::kEnter;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK: return Control::kEscape;
        default: return Control::kNone;
    }
}

// A stick counts as pushed past half way, and as let go below a third, so that a stick held
// near the line gives one key, not a stream.
constexpr int kPushed = 16384;
constexpr int kLetGo = 10923;

// The second player has letters for directions only; Enter and Escape fall through to the keys
// both players share. The last default also turns kNone into Escape, so callers must filter kNone
// out first.
KeyEvent keyOf(Control control, int player) {
    if (player > 0) {
        switch (control) {
            case Control::kUp: return {'w', false};
            case Control::kDown: return {'s', false};
            case Control::kLeft: return {'a', false};
            case Control::kRight: return {'d', false};
            default: break;
        }
    }
    switch (control) {
        case Control::kUp: return keyEventOf(NamedKey::kUp);
        case Control::kDown: return keyEventOf(NamedKey::kDown);
        case Control::kLeft: return keyEventOf(NamedKey::kLeft);
        case Control::kRight: return keyEventOf(NamedKey::kRight);
        case Control::kEnter: return keyEventOf(NamedKey::kEnter);
        default: return keyEventOf(NamedKey::kEscape);
    }
}

}  // namespace

// Must run while SDL's game controller subsystem is still up, which is why the window destroys
// this object before it quits that subsystem.
PadPlayers::~PadPlayers() {
    for (const Pad& pad : pads_) SDL_GameControllerClose(pad.controller);
}

// The place in the list decides the player, so third and later pads share player 1 with the
// second.
int PadPlayers::playerOf(SDL_JoystickID id) const {
    for (std::size_t i = 0; i < pads_.size(); ++i)
        if (pads_[i].id == id) return i == 0 ? 0 : 1;
    return -1;
}

void PadPlayers::open(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) {
        const char* name = SDL_JoystickNameForIndex(deviceIndex);
        if (notes_) std::fprintf(notes_, "zarb: the game controller \"%s\" has no known layout and is not read\n",
                                 name ? name : "?");
        return;
    }
    SDL_GameController* controller = SDL_GameControllerOpen(deviceIndex);
    if (!controller) return;
    // An added event names a device index, but later button, axis and removal events name the
    // instance id, so that is what the list keeps.
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    if (playerOf(id) >= 0) {  // announced twice (present at the start, and added)
        // SDL counts the opens of a controller, so this gives back only the extra one and the pad
        // in the list stays open.
        SDL_GameControllerClose(controller);
        return;
    }
    pads_.push_back(Pad{controller, id});
}

void PadPlayers::close(SDL_JoystickID id) {
    // Finding nothing is normal here: a controller that failed to open was never listed.
    auto gone = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& pad) { return pad.id == id; });
    if (gone == pads_.end()) return;
    SDL_GameControllerClose(gone->controller);
    pads_.erase(gone);  // a second pad left alone becomes the first
}

std::vector<KeyEvent> PadPlayers::take(const SDL_Event& event) {
    std::vector<KeyEvent> keys;
    switch (event.type) {
        // For a device without a layout, open only writes its note and adds no pad.
        case SDL_JOYDEVICEADDED:
            // Only devices without a layout: those with one come as controllers as well.
            if (!SDL_IsGameController(event.jdevice.which)) open(event.jdevice.which);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            open(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            close(event.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN: {
            const int player = playerOf(event.cbutton.which);
            const Control control = controlOfButton(event.cbutton.button);
            if (player >= 0 && control != Control::kNone) keys.push_back(keyOf(control, player));
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            const int player = playerOf(event.caxis.which);
            const bool x = event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
            // Besides other axes this drops pads not in the list, so the search below cannot come
            // back empty-handed.
            if (player < 0 || (!x && event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY)) break;
            auto pad = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == event.caxis.which; });
            int& held = pad->stick[x ? 0 : 1];
            const int value = event.caxis.value;
            // Between the two limits the old state stands. From rest, 17000 gives 1, falling to
            // 12000 keeps 1, and 10000 gives 0; a swing straight from 17000 to -17000 goes from 1
            // to -1.
            const int now = value >= kPushed ? 1 : value <= -kPushed ? -1 : (value > -kLetGo && value < kLetGo) ? 0 : held;
            // Returning to the middle gives no key but must still be stored, or the next push the
            // same way would go unnoticed. SDL's y axis grows downwards, so a positive value is
            // down.
            if (now != 0 && now != held)
                keys.push_back(keyOf(x ? (now > 0 ? Control::kRight : Control::kLeft) : (now > 0 ? Control::kDown : Control::kUp), player));
            held = now;
            break;
        }
        default:
            break;
    }
    return keys;
}

}  // namespace zarb::window
