# The commands people type; CMake does the building.
BUILD      ?= build
GAME_DIR   := $(BUILD)/game
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
ifeq ($(CI),true)
CMAKE_ARGS += -DZARB_WERROR=ON
endif

.PHONY: all deps test-deps build configure play setup game-folder test bench clean install uninstall package play-window setup-window

all: build

deps:
	@bash scripts/install-deps

test-deps:
	@bash scripts/install-deps test

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The game folder keeps its files between builds: the delivered high scores and a settings
# file for the designed pace (100 ms a step) are put there only when none is there yet.
game-folder: build
	@mkdir -p $(GAME_DIR)
	@[ -f $(GAME_DIR)/zarbdata.dat ] || cp $(BUILD)/zarbdata.dat $(GAME_DIR)/zarbdata.dat
	@[ -f $(GAME_DIR)/zarbset.dat ] || printf '\012\000' > $(GAME_DIR)/zarbset.dat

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

# The Debian package, $(BUILD)/package/zarb_<version>_<arch>.deb.
package: build
	@bash scripts/install-deps package
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/package/*.deb

clean:
	rm -rf $(BUILD)
