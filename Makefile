# Two front doors: `make run` (the main job on its built-in default) and `make check` (every test,
# in a normal build and again under AddressSanitizer and UndefinedBehaviorSanitizer, then the
# threaded tests under ThreadSanitizer and a short run of each fuzz target).

BUILD     ?= build
SAN_BUILD ?= build-san
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
# Seconds per fuzz target: `make fuzz` and the short run inside `make check`.
FUZZ_SECONDS ?= 180
FUZZ_CHECK_SECONDS ?= 8
# The trees of `make check` treat warnings as errors; `make CHECK_OPTIONS= ...` relaxes that.
CHECK_OPTIONS ?= -DORVEL_WERROR=ON
JOBS      ?= $(shell nproc)
CTEST_ARGS = --output-on-failure -j $(JOBS)

# The main job: install a sample model onto a simulated terminal plugged into the link manager,
# and show what landed.
RUN = scripts/run-demo $(BUILD)
# Only what the main job starts: the link manager, the simulated terminal and both installer
# front ends (their Resources and librapi.so come with them). `make build` builds everything.
RUN_TARGETS ?= rapi-link-manager ce-terminal orvel-installer OrvelInstaller

.PHONY: run build-run check deps build build-san test test-san clean build-tsan test-tsan build-fuzz fuzz fuzz-check strict

run: build-run
	$(RUN)

build-run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target $(RUN_TARGETS)

# Every part runs even when one before it failed; the end names those that failed, and the
# exit status is non-zero when any did.
CHECK_PARTS = test test-san test-tsan fuzz-check
check:
	@failed=; for part in $(CHECK_PARTS); do \
	  $(MAKE) --no-print-directory $$part || failed="$$failed $$part"; \
	done; \
	if [ -n "$$failed" ]; then echo "make check: failed:$$failed" >&2; exit 1; fi; \
	echo "make check: every part passed ($(CHECK_PARTS))"

deps:
	@scripts/install-deps

# The Qt windows' test programs compile slowest; they are built and run in $(SAN_BUILD) only.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DORVEL_QT_TESTS=OFF $(CHECK_OPTIONS)

$(SAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=address \
	  -DORVEL_BENCHMARKS=OFF $(CHECK_OPTIONS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

build-san: deps $(SAN_BUILD)/build.ninja
	cmake --build $(SAN_BUILD)

test: build
	ctest --test-dir $(BUILD) $(CTEST_ARGS)

test-san: build-san
	ctest --test-dir $(SAN_BUILD) $(CTEST_ARGS)

# ThreadSanitizer tree: only the test programs declared THREADS (label "threads") are built and run.
# Built with clang, whose thread-safety analysis checks the annotated locks on the way.
$(TSAN_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_SANITIZE=thread \
	  -DORVEL_BENCHMARKS=OFF $(CHECK_OPTIONS)

build-tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) --target orvel_threaded_tests

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) $(CTEST_ARGS) -L threads

# libFuzzer tree: clang, ASan and UBSan, coverage for everything the targets reach.
$(FUZZ_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORVEL_SANITIZE=fuzzer -DBUILD_TESTING=OFF -DORVEL_SUBSYSTEMS="platform/ce;exchange;robustness" \
	  $(CHECK_OPTIONS)

build-fuzz: deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) --target fuzz_targets

fuzz: build-fuzz
	robustness/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-check: build-fuzz
	robustness/run-fuzz $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS)

# The stricter warnings, kept clean in production code (tests and fuzz targets may use the
# casts and conversions they test): a tree of their own, not part of `make check`.
STRICT_BUILD ?= build-strict
STRICT_FLAGS = -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor \
  -Wnull-dereference -Wlogical-op -Wuseless-cast
strict: deps
	cmake -S . -B $(STRICT_BUILD) -G Ninja -DORVEL_QT_TESTS=ON -DCMAKE_CXX_FLAGS="$(STRICT_FLAGS)"
	cmake --build $(STRICT_BUILD) --clean-first -- -k 0 2>&1 | tee $(STRICT_BUILD)/warnings.log | \
	  awk '/^\[[0-9]+\/[0-9]+\]/ { unit = $$0 } /warning:/ { print unit }' | \
	  grep -v -E '/tests/|/testing/|_test\.cpp|/fuzzers/|/faults/|_tests\.dir|_test_support' | sort -u > $(STRICT_BUILD)/production.txt; \
	if [ -s $(STRICT_BUILD)/production.txt ]; then \
	  echo "make strict: warnings in production code (see $(STRICT_BUILD)/warnings.log):" >&2; \
	  cat $(STRICT_BUILD)/production.txt >&2; exit 1; fi; \
	echo "make strict: no warning in production code"

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(STRICT_BUILD)
