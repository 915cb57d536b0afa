# The page's own files, which the build copies into the site beside the two pages and the
# service worker keeps: the script that puts the page together, its modules (one concern
# each), and the style.
set(ZARB_PAGE_MODULES
  modules/bridge.js modules/device.js modules/game_events.js modules/hint.js modules/keys.js
  modules/layout.js modules/life.js modules/network.js modules/offline.js modules/opponent.js modules/pads.js modules/pause.js
  modules/program.js modules/recordings.js modules/screen.js modules/sound.js modules/status.js
  modules/storage.js modules/touch.js modules/volume.js modules/waits.js modules/world_table.js)
set(ZARB_PAGE_FILES page.js ${ZARB_PAGE_MODULES} page.css)
