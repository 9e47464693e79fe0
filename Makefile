# Two front doors: `make run` (the main job on its built-in default) and `make check` (every test,
# in a normal build and again under AddressSanitizer and UndefinedBehaviorSanitizer).

BUILD     ?= build
SAN_BUILD ?= build-san
JOBS      ?= $(shell nproc)
CTEST_ARGS = --output-on-failure -j $(JOBS)

# The main job: the control-panel host lists the applet's entries.
RUN = scripts/run-demo $(BUILD)

.PHONY: run check deps build build-san test test-san clean

run: build
	$(RUN)

check: test test-san

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

build-san: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD)

test: build
	ctest --test-dir $(BUILD) $(CTEST_ARGS)

test-san: build-san
	ctest --test-dir $(SAN_BUILD) $(CTEST_ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
