# The two quick-start commands: `make run` and `make test`.
# `make SANITIZE=address,undefined ...` builds with those sanitizers, in a build folder of its own.
SANITIZE ?=
ifneq ($(SANITIZE),)
BUILD_DIR ?= build-sanitize
# -O1, the usual level for sanitized code: readable report stacks, and about half the build time of -O2.
SANITIZE_FLAGS = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG"
else
BUILD_DIR ?= build
endif
JOBS ?= $(shell nproc)
# Batched compilation (CMake unity builds): a batch of sources shares one parse of the common headers.
# `make UNITY_BUILD=OFF ...` keeps one object per source file.
UNITY_BUILD ?= ON
# The common Qt, standard library and GoogleTest headers parsed once per library and once for all tests.
PRECOMPILED_HEADERS ?= ON
# Debug information: `lines` (file, line and function for backtraces and sanitizer reports), `full` (also
# the local variables, for stepping through in a debugger) or `none`.
DEBUG_INFO ?= lines
# Warnings as errors: CI builds with `WERROR=ON`; left off for users, whose compiler may be newer.
WERROR ?= OFF

.PHONY: all deps configure build run test sanitize-test package bench fuzz screenshots clean

all: build

deps:
	tools/install-deps

CONFIGURE_ARGS = -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENBROOK_UNITY_BUILD=$(UNITY_BUILD) -DQUENBROOK_PRECOMPILED_HEADERS=$(PRECOMPILED_HEADERS) \
  -DQUENBROOK_DEBUG_INFO=$(DEBUG_INFO) -DQUENBROOK_WARNINGS_AS_ERRORS=$(WERROR) \
  -DQUENBROOK_SANITIZE=$(SANITIZE) $(SANITIZE_FLAGS)

# A tree configured before with these same options is left as it is: its build configures again by
# itself when a CMake file, or a folder its sources are gathered from, changed.
configure: deps
	@if [ -f $(BUILD_DIR)/build.ninja ] && [ "$$(cat $(BUILD_DIR)/configured-with 2>/dev/null)" = '$(CONFIGURE_ARGS)' ]; then \
	  echo "configure: $(BUILD_DIR) is configured with these options"; \
	else \
	  cmake $(CONFIGURE_ARGS) && echo '$(CONFIGURE_ARGS)' >$(BUILD_DIR)/configured-with; \
	fi

# Qt's moc step can miss a header that gained Q_OBJECT after a merge; make it look again whenever a
# header changed since the last build started.
define look_for_moc_again
	@if [ ! -f $(BUILD_DIR)/headers-seen ] || \
	  [ -n "$$(find src tests bench -name '*.h' -newer $(BUILD_DIR)/headers-seen -print -quit)" ]; then \
	  find $(BUILD_DIR) -path '*_autogen/timestamp' -delete 2>/dev/null || true; \
	fi
	@touch $(BUILD_DIR)/headers-seen
endef

build: configure
	$(look_for_moc_again)
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and the native-messaging host: the tests and benchmarks are built by `make test`.
run: configure
	$(look_for_moc_again)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quenbrook QuenbrookSafariExtension
	tools/run-quenbrook $(BUILD_DIR)

test: build
	WERROR=$(WERROR) tools/run-tests $(BUILD_DIR)

# The program built with ASan and UBSan by clang in build-clang-sanitize (beside the fuzz targets, which
# share its libraries), and what starts it on a display (the x11 launch tests and the journeys) run once
# on it; any sanitizer report fails the run. `make test` ends with the same, and leaves those tests out of
# its run on the plain build.
sanitize-test: deps
	WERROR=$(WERROR) tools/build-clang-sanitized
	tools/run-tests build-clang-sanitize sanitized

# A Debian package of the program in $(BUILD_DIR)/package (CPack); only the installed programs are built.
package: configure
	$(look_for_moc_again)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quenbrook QuenbrookSafariExtension
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

bench: build
	tools/run-benchmarks $(BUILD_DIR)

# A sheet of every window, light and dark, at scales 1 and 2, to look at:
# $(BUILD_DIR)/screenshots/sheet/sheet.png, with each picture beside it. The same runs measure them.
READABLE_TESTS = window_readable_tests shell_ui_tests filters_ui_tests tracking_ui_tests \
  integrations_onboarding_tests items_preview_tests
screenshots: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) $(addprefix --target ,$(READABLE_TESTS))
	rm -rf $(BUILD_DIR)/screenshots/sheet
	set -e; for test in $(READABLE_TESTS); do \
	  QUENBROOK_SHEET_DIR=$(abspath $(BUILD_DIR))/screenshots/sheet $(BUILD_DIR)/tests/$$test \
	    --gtest_filter='Looks/*'; \
	done

fuzz: deps
	FUZZ_SECONDS=$${FUZZ_SECONDS:-60} tools/run-fuzz

clean:
	rm -rf $(BUILD_DIR) build-clang-sanitize build-sanitize
