/*
 * Supplies one shared event sink that discards whatever it is told.
 */
#include "console/game_events.h"

namespace zarb {

EventSink& noEvents() {
    struct NoEvents final : EventSink {
        void tell(const GameEvent&) override {}
    };
    static NoEvents none;
    return none;
}

}  // namespace zarb
