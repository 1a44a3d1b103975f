# The two commands a newcomer needs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all bootstrap build test run demo sanitize fuzz clean format

all: build

bootstrap:
	@./tools/bootstrap.sh

$(BUILD)/CMakeCache.txt: | bootstrap
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	cmake --build $(BUILD) --target demo

test: build demo
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: build demo
	$(BUILD)/host/sonavel --ms0 demo/ms0

sanitize:
	$(MAKE) test BUILD=build-sanitize CMAKE_FLAGS="-DSONAVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"

# libFuzzer targets (clang, ASan+UBSan), each run for FUZZ_SECONDS, FUZZ_AT_A_TIME at once.
FUZZ_SECONDS ?= 60
FUZZ_AT_A_TIME ?= 2
FUZZ_BUILD ?= build-fuzz
fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -DSONAVEL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tests/fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_AT_A_TIME)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-sanitize build-fuzz
