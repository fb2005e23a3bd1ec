# Thin front door: `make test` on a fresh machine installs what is missing, builds and runs every test.
PRESET ?= default
BUILD := build/$(PRESET)
DIR ?= $(CURDIR)
ARGS ?= --file-events

FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 300

.PHONY: deps configure build test fuzz soak clean watch bench

deps:
	@bash cmake/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

# Watches DIR (default: the current folder; it must exist) until Ctrl-C, one record per changed
# file; ARGS='...' gives fsevents-watch other options instead of --file-events.
watch: configure
	@cmake --build --preset $(PRESET) --target fsevents-watch
	@$(BUILD)/tools/fsevents-watch $(ARGS) "$(DIR)"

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
