# Thin front door: `make test` on a fresh machine installs what is missing, builds and runs every test.
PRESET ?= default
BUILD := build/$(PRESET)
# The folder the user called make from, also through `make -C repo` (make leaves PWD as it was).
CALLED_FROM := $(or $(PWD),$(CURDIR))
DIR ?= $(CALLED_FROM)
# A relative DIR is taken from there too.
WATCHED := $(if $(filter /%,$(DIR)),$(DIR),$(CALLED_FROM)/$(DIR))
ARGS ?=
PREFIX ?= /usr/local

FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 300

.PHONY: deps configure build test fuzz soak clean watch bench install

deps:
	@bash cmake/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

# Watches DIR (default: the folder make was called from; it must exist) until Ctrl-C, one record
# per changed file; ARGS='...' gives fsevents-watch options. The build speaks only when there is
# something to build. On a terminal the watcher runs as its own job (set -m), so that Ctrl-C
# reaches it alone: it stops and exits 0, and make has nothing to report.
watch: configure
	@if ninja -C $(BUILD) -n fsevents-watch 2>/dev/null | grep -q '^\['; then \
	  cmake --build --preset $(PRESET) --target fsevents-watch; fi
	@if [ -t 0 ]; then set -m; fi; $(BUILD)/tools/fsevents-watch $(ARGS) "$(WATCHED)"

# The watcher, its manual page, its plug-in and the stand-in frameworks under PREFIX (DESTDIR too).
install: build
	@cmake --install $(BUILD) --prefix "$(PREFIX)"

# fsevents-watch beside its peers; writes bench/RESULTS.md and bench/results.png.
bench: deps
	@bash bench/run.sh

# Every fuzz target, FUZZ_SECONDS each, over its seed corpus (clang's libFuzzer, preset "fuzz").
fuzz:
	@bash cmake/install-deps.sh clang-14 libclang-rt-14-dev
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@bash fuzz/run_fuzzers.sh build/fuzz $(FUZZ_SECONDS)

# Minutes of random changes from several processes against one stream; not part of CI.
soak: build
	@SOAK_SECONDS=$(SOAK_SECONDS) $(BUILD)/tests/reliability/soak_test

clean:
	rm -rf build
