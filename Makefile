# The commands people type; CMake does the building.
BUILD      ?= build
GAME_DIR   := $(BUILD)/game
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
ifeq ($(CI),true)
CMAKE_ARGS += -DZARB_WERROR=ON
endif

.PHONY: all deps check-deps test-deps build configure play setup game-folder check test test-sanitize test-network bench clean install uninstall package play-window setup-window web serve-web serve web-picture bench-web

all: build

deps:
	@bash scripts/install-deps

check-deps:
	@bash scripts/install-deps check

test-deps:
	@bash scripts/install-deps test

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The game folder keeps its files between builds: the delivered high scores and a settings
# file for the designed pace (100 ms a step) are put there only when none is there yet.
game-folder: build
	@$(BUILD)/make_game_folder $(GAME_DIR) $(BUILD)/zarbdata.dat

play: game-folder
	@cd $(GAME_DIR) && ../zarb

setup: game-folder
	@cd $(GAME_DIR) && ../zarbset

# The same in a window of its own.
play-window: game-folder
	@cd $(GAME_DIR) && ../zarb --window

setup-window: game-folder
	@cd $(GAME_DIR) && ../zarbset --window

test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The light path: the native suite without the window on a virtual desktop (label desktop),
# the web page in a browser (label browser) and the fuzz targets' runs (label fuzz), needing
# only the test frameworks.
check: check-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --label-exclude 'desktop|browser|fuzz'

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
# fails on any report.
test-sanitize: test-deps
	@JOBS=$(JOBS) bash scripts/test-sanitize build-asan

# Matches across a simulated wire between two network namespaces (needs root; vde2): every
# round trip and loss, a single connection beside the parallel ones, a cut of the wire.
test-network: test-deps build
	@bash scripts/install-deps network
	@bash tests/network/run-network-suite $(BUILD)

bench: test-deps build
	@bash bench/run

# Installing: the commands in $(PREFIX)/games, the programs in $(PREFIX)/lib/games/zarb,
# the table in $(PREFIX)/share/games/zarb, the manual pages; DESTDIR puts the tree elsewhere.
# The list of what was installed (DESTDIR included) is kept, and uninstall removes exactly that.
PREFIX ?= /usr/local

# Run as root after a build as yourself, it only brings the build up to date (no new
# configuration, no package installs), so the build folder stays yours.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) --no-print-directory build
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD) --prefix "$(PREFIX)"
	@sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(BUILD)/installed_files.txt

uninstall:
	@cmake -DMANIFEST="$(abspath $(BUILD))/installed_files.txt" -P cmake/uninstall.cmake

# The Debian package, $(BUILD)/package/zarb_<version>_<arch>.deb, looked over by
# hardening-check and lintian (scripts/check-package).
package: build
	@bash scripts/install-deps package
	@cd $(BUILD) && cpack -G DEB
	@bash scripts/check-package $(BUILD)/package/zarb_*.deb
	@ls $(BUILD)/package/*.deb

# The web page: a folder of static files made with the WebAssembly toolchain.
WEB_BUILD := $(BUILD)/web
WEB_PORT  ?= 8000
web: configure
	@bash scripts/install-deps web
	@cmake --build $(BUILD) --target score_file -j $(JOBS)
	@NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) \
	  -DZARB_SCORE_FILE=$(abspath $(BUILD))/zarbdata.dat >/dev/null
	@NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)
	@echo "The page is in $(WEB_BUILD)/site"

serve-web: web
	@python3 frontends/web/serve.py $(WEB_BUILD)/site $(WEB_PORT)

# The page with its server: sessions with a friend and the world's table, on every address of
# this machine (SERVER_PORT=8765); the table is kept in the game folder.
SERVER_PORT ?= 8765
serve: web game-folder
	@$(BUILD)/zarb-server --listen :$(SERVER_PORT) --site $(WEB_BUILD)/site --database $(GAME_DIR)/zarb-world.db

# Figures of the web page in headless Chromium: sizes, start-up, processor use.
bench-web: web
	@cd tests/frontends/web && ([ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund --loglevel=error)
	@ZARB_WEB_SITE=$(WEB_BUILD)/site node tests/frontends/web/measure_page.mjs

# The pictures of the page in a browser and on a phone (headless Chromium), for docs/web-page.md.
web-picture: web
	@cd tests/frontends/web && ([ -d node_modules/puppeteer-core ] || npm ci --no-audit --no-fund --loglevel=error)
	@ZARB_WEB_SITE=$(WEB_BUILD)/site node tests/frontends/web/page_picture.mjs frontends/web/pictures/page-in-browser.png
	@ZARB_WEB_SITE=$(WEB_BUILD)/site node tests/frontends/web/page_picture.mjs frontends/web/pictures/page-on-phone.png phone

clean:
	rm -rf $(BUILD) build-asan
