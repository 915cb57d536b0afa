# The commands people type; CMake does the building.
BUILD      ?= build
GAME_DIR   := $(BUILD)/game
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
ifeq ($(CI),true)
CMAKE_ARGS += -DZARB_WERROR=ON
endif

.PHONY: all deps test-deps build configure play setup game-folder test test-sanitize bench clean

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

test: test-deps build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/);
# fails on any report.
test-sanitize: test-deps
	@JOBS=$(JOBS) bash scripts/test-sanitize build-asan

bench: test-deps build
	@bash bench/run

clean:
	rm -rf $(BUILD) build-asan
