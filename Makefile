# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

CORPUS ?= $(CURDIR)/../shared/corpus
# WERROR=ON (or OFF) sets SONAVEL_WERROR in every build it is given to.
WERROR ?=
WERROR_FLAG = $(if $(WERROR),-DSONAVEL_WERROR=$(WERROR))

.PHONY: all bootstrap build demo test run sanitize sweep tsan soak fuzz mips test-mips mips-compare \
	bench-mips psp-probe psp-deps psp psp-test psp-check-libs emulator test-psp install install-strip \
	deb screenshots format format-check clean

all: build

# Building and running need fewer packages than testing: the targets that
# test ask bootstrap for the test tools too (a target's setting reaches the
# targets it depends on).
BOOTSTRAP_SET = run
test sanitize sweep tsan soak fuzz format format-check: BOOTSTRAP_SET = test
mips test-mips mips-compare bench-mips: BOOTSTRAP_SET = mips
psp-probe psp-deps psp psp-test psp-check-libs: BOOTSTRAP_SET = psp
emulator test-psp: BOOTSTRAP_SET = emulator
deb: BOOTSTRAP_SET = package

bootstrap:
	@./tools/bootstrap.sh $(BOOTSTRAP_SET)

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

# A build folder configured before the test tools came is configured again;
# one given WERROR is configured with it.
build: bootstrap $(BUILD)/CMakeCache.txt
	@if [ "$(BOOTSTRAP_SET)" = test ] && ! grep -q '^SONAVEL_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) $(CMAKE_FLAGS); fi
	$(if $(WERROR),cmake -S . -B $(BUILD) $(WERROR_FLAG))
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cmake --build $(BUILD) --target demo

test: build demo
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build demo
	$(BUILD)/host/sonavel --ms0 demo/ms0

sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DSONAVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# Every corpus file rendered in the sanitizer build (report: build-sanitize/sweep-report.md).
sweep: bootstrap
	./tools/sweep/sweep.sh "$(CORPUS)" "$(CURDIR)/build-sanitize"

# The end-to-end tests (and the shell's) in a ThreadSanitizer build. Only the
# real-clock runs let the threads overlap; a report halts the run at once.
TSAN_BUILD ?= build-tsan
TSAN_TARGETS = sonavel e2e_tests sonavel_test_player shell_tests
# The exit's default one-second wait for late races would add a second to
# every run of the player. Address randomisation is off for the runs: on
# kernels with wide mmap randomisation ThreadSanitizer cannot map its shadow.
TSAN_OPTIONS_RUN = halt_on_error=1 atexit_sleep_ms=50
# Where the machine refuses the switch (some containers), the runs go without it.
TSAN_NO_ASLR = $$(setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)
tsan: bootstrap
	cmake -S . -B $(TSAN_BUILD) -DSONAVEL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" $(TSAN_NO_ASLR) \
	  ctest --output-on-failure -j $(JOBS) -L e2e
	TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" $(TSAN_NO_ASLR) $(TSAN_BUILD)/tests/shell/shell_tests

# A hundred tracks straight through; prints the resident-size table.
soak: build
	cmake --build $(BUILD) -j $(JOBS) --target e2e_soak_tests
	$(BUILD)/tests/e2e/e2e_soak_tests

# libFuzzer targets (clang, ASan+UBSan), each run for FUZZ_SECONDS, FUZZ_AT_A_TIME at once.
FUZZ_SECONDS ?= 60
FUZZ_AT_A_TIME ?= 2
FUZZ_BUILD ?= build-fuzz
fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -DSONAVEL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	SONAVEL_CORPUS_DIR="$(CORPUS)" tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_AT_A_TIME)

# The program and its tests cross-built for 32-bit little-endian MIPS (the
# class of the console's processor), linked statically, without SDL; the tests
# run under qemu-mipsel. The sysroot of Debian's mipsel libraries is fetched
# into the build folder the first time.
MIPS_BUILD ?= build-mips
mips: bootstrap
	./tools/mips/fetch-sysroot.sh $(MIPS_BUILD)/sysroot
	cmake -S . -B $(MIPS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mipsel-linux-gnu.cmake \
	  -DSONAVEL_SDL=OFF -DSONAVEL_DBUS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(WERROR_FLAG)
	cmake --build $(MIPS_BUILD) -j $(JOBS)

# The tests play the demo folder's tracks, which the native build writes.
test-mips: mips demo
	cd $(MIPS_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every corpus file rendered by both builds: the same bytes and exit status.
mips-compare: build mips
	./tools/mips/compare.sh "$(CORPUS)" "$(CURDIR)/$(BUILD)" "$(CURDIR)/$(MIPS_BUILD)"

# MIPS instructions per fill for a file of each kind under qemu-mipsel, counted
# by a plugin of ours (bench/mips/); see the README.
bench-mips: mips
	./bench/mips/mips_cost.sh "$(MIPS_BUILD)" "$(CORPUS)"

# The console build (tools/psp/psp.mk). psp: build-psp/sonavel.elf and
# build-psp/EBOOT.PBP; psp-test: the test build (build-psp/test/EBOOT.PBP),
# which also writes channel 0's blocks to ms0:/sonavel-blocks.raw; psp-probe:
# a small program that touches the console services one by one. The C
# library, compiler helpers and codec libraries are built once into
# PSP_CACHE/psp-KEY (tools/psp/build-deps.sh).
PSP_BUILD ?= build-psp
PSP_CACHE ?= $(HOME)/.cache/sonavel
PSP_MAKE = $(MAKE) -f tools/psp/psp.mk PSP_BUILD=$(PSP_BUILD) WERROR=$(WERROR)
psp-probe: bootstrap
	$(PSP_MAKE) probe
psp-deps: bootstrap
	@mkdir -p $(PSP_BUILD)
	JOBS=$(JOBS) ./tools/psp/build-deps.sh "$(PSP_CACHE)" > $(PSP_BUILD)/deps.path
psp: psp-deps
	$(PSP_MAKE) -j $(JOBS) DEPS=$$(cat $(PSP_BUILD)/deps.path) product
psp-test: psp-deps
	$(PSP_MAKE) -j $(JOBS) DEPS=$$(cat $(PSP_BUILD)/deps.path) test-build
# The libraries as built for the console against native builds of the same
# sources, on the demo folder's tracks and lhasa's test archives.
psp-check-libs: psp-deps demo
	./tools/psp/check-libs.sh "$$(cat $(PSP_BUILD)/deps.path)" $(PSP_BUILD)/check-libs \
	  demo/ms0/PSP/MUSIC "$$(cat $(PSP_BUILD)/deps.path)/lhasa-tests"

# The PSP emulator runner (tools/psp/emulate): Debian's Chromium and Node.js,
# and the npm packages its lock file pins, installed into EMULATE_BUILD.
EMULATE_BUILD ?= build-emulate
emulator: bootstrap
	./tools/psp/install-emulator.sh $(EMULATE_BUILD)

# The player's test build in the PSP emulator against the host's screens and
# renders of the demo folder (skips, saying so, without PSP_TEST_PROGRAM).
PSP_TEST_PROGRAM ?= build-psp/sonavel-test.elf
test-psp: build demo emulator
	node tools/psp/emulator/test-psp.mjs --program $(PSP_TEST_PROGRAM) --host $(BUILD)/host/sonavel \
	  --font $(BUILD)/platform/console_font.cpp \
	  --ms0 demo/ms0 --work $(EMULATE_BUILD)/test-psp --modules $(EMULATE_BUILD)

# Installs the program, its manual page, desktop entry, icon and demo folder
# under PREFIX (staged below DESTDIR when set).
PREFIX ?= /usr/local
install: build demo
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The same with the program stripped of its debugging symbols (as the package is).
install-strip: build demo
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The Debian package (build/package/sonavel_VERSION_ARCH.deb), installed under /usr.
deb: build demo
	cd $(BUILD) && cpack -G DEB

# The README's pictures of the list and player screens, from the headless player.
screenshots: build demo
	./tools/screenshots/screenshots.sh $(BUILD)/host/sonavel doc/screenshots

format: bootstrap
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# Fails on any tracked source that `make format` would change.
format-check: bootstrap
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-sanitize build-tsan build-fuzz build-mips build-emulate build-psp
