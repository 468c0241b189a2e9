# Daymark's entry points: `make run`, `make test`, `make bench`, `make fuzz`.
# Each installs what is missing, configures with CMake/Ninja and builds.

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
BENCH_BUILD_DIR ?= build-bench
TSAN_BUILD_DIR ?= build-tsan
# Seconds each fuzz target runs after `make fuzz` builds them; 0 builds only.
FUZZ_SECONDS ?= 0

# ccache keys on paths relative to the checkout, so that a clone in another
# folder (CI's) reuses what a build here compiled; the sanitizer builds'
# objects are large, so the cache may grow past ccache's default.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export CCACHE_MAXSIZE ?= 20G

# Where `make install-desktop` puts the launcher and the desktop entry.
DESKTOP_BIN_DIR ?= $(HOME)/.local/bin
DESKTOP_APPS_DIR ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/applications

.PHONY: all setup build run test bench fuzz tsan sync-property clean install-desktop

all: build

setup:
	@sh scripts/setup.sh

# Every build made here is clang's and stops at a warning (DAYMARK_WERROR),
# as CI's does; a packager's build with another compiler warns without
# stopping (README.md).
WERROR = -DDAYMARK_WERROR=ON

# The program builds with the tests' compiler.
build: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDAYMARK_TESTS=OFF $(WERROR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/daymark $(ARGS)

# The tests and the fuzz targets share one build: clang with ASan and UBSan,
# libFuzzer's coverage hooks in every library, the fuzz executables beside
# the test binaries.
SANITIZE_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDAYMARK_TESTS=ON -DDAYMARK_FUZZ=ON $(WERROR)

test: setup
	cmake -S . -B $(TEST_BUILD_DIR) $(SANITIZE_CONFIG)
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 300

# The benchmarks build with the tests' compiler, optimised.
BENCH_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDAYMARK_TESTS=OFF -DDAYMARK_BENCH=ON $(WERROR)

# The benchmarks' fake peers find their scripts in the source folder, as
# the tests' do under CTest.
bench: export DAYMARK_SOURCE_DIR = $(CURDIR)
bench: setup
	cmake -S . -B $(BENCH_BUILD_DIR) $(BENCH_CONFIG)
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	@for b in $(BENCH_BUILD_DIR)/bench/bench_*; do echo "== $$b"; "$$b" || exit 1; done
	@python3 scripts/bench_ratios.py $(BENCH_BUILD_DIR)

# The libFuzzer targets of fuzz/, from the tests' build.
fuzz: setup
	cmake -S . -B $(TEST_BUILD_DIR) $(SANITIZE_CONFIG)
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	@if [ "$(FUZZ_SECONDS)" != "0" ]; then sh scripts/fuzz.sh $(TEST_BUILD_DIR) $(FUZZ_SECONDS); fi

# The sync's convergence property at length (CI runs a fixed few seeds):
# SYNC_PROPERTY_SEQUENCES random sequences of two and three devices from
# SYNC_PROPERTY_SEED on, against the fake server with each way it settles a
# conflict and against the packaged SyncEvolution; and the same seeds checked
# against the rule after exactly two rounds, with two, three and four devices
# syncing schedules and notes. A failing seed is printed; keep it as a row of
# the test. To look into one, run the test binary with
# DAYMARK_SYNC_PROPERTY_SEQUENCES=1, the seed, DAYMARK_SYNC_PROPERTY_SERVER
# ("client wins", "server wins", "keeps both"), DAYMARK_SYNC_PROPERTY_DEVICES
# (2, 3, 4), DAYMARK_SYNC_PROPERTY_KIND ("schedules", "notes"),
# DAYMARK_SYNC_PROPERTY_STEPS (the rule's sequences' length, 40) and
# DAYMARK_SYNC_PROPERTY_LOG (a folder for every device's kit log).
SYNC_PROPERTY_SEQUENCES ?= 40
SYNC_PROPERTY_SEED ?= 1000
SYNC_PROPERTY_ENV = DAYMARK_SYNC_PROPERTY_SEQUENCES=$(SYNC_PROPERTY_SEQUENCES) DAYMARK_SYNC_PROPERTY_SEED=$(SYNC_PROPERTY_SEED) \
	TZ=Asia/Shanghai LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 DAYMARK_BUNDLE=$(CURDIR)/$(TEST_BUILD_DIR)/Daymark.app \
	DAYMARK_TEST_DATA=$(CURDIR)/tests/data DAYMARK_SOURCE_DIR=$(CURDIR) \
	ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp

sync-property: setup
	cmake -S . -B $(TEST_BUILD_DIR) $(SANITIZE_CONFIG)
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS) --target test_sync test_interop
	$(SYNC_PROPERTY_ENV) $(TEST_BUILD_DIR)/tests/test_sync --gtest_filter='SyncConvergence*'
	$(SYNC_PROPERTY_ENV) $(TEST_BUILD_DIR)/tests/test_interop --gtest_filter='*Convergence*'

# The threaded parts (the platform's run loop, queues and timers, the
# calendar store and its expansion worker, the application and its editors)
# under ThreadSanitizer: a build of its own, since it cannot share a process
# with AddressSanitizer. Not part of `make test`; run it after changing
# anything that threads touch.
TSAN_FLAGS = -fsanitize=thread -O1
TSAN_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DDAYMARK_TESTS=ON $(WERROR) \
	"-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
TSAN_FOLDERS = platform CalendarLib app editor

tsan: setup
	cmake -S . -B $(TSAN_BUILD_DIR) $(TSAN_CONFIG)
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target daymark make_festival_packs $(addprefix test_,$(TSAN_FOLDERS))
	ctest --test-dir $(TSAN_BUILD_DIR) --output-on-failure -j $(JOBS) --timeout 900 -L '^($(subst $() ,|,$(TSAN_FOLDERS)))$$'

# "daymark:" links open in Daymark: the built program on the user's PATH
# (a link, so that its package beside it is found) and a desktop entry that
# hands each link to `daymark %u`, registered as the scheme's handler.
install-desktop: build
	mkdir -p $(DESKTOP_BIN_DIR) $(DESKTOP_APPS_DIR)
	ln -sf $(CURDIR)/$(BUILD_DIR)/daymark $(DESKTOP_BIN_DIR)/daymark
	install -m 0644 resources/daymark.desktop $(DESKTOP_APPS_DIR)/daymark.desktop
	@if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database $(DESKTOP_APPS_DIR); fi
	@if command -v xdg-mime >/dev/null 2>&1; then \
		xdg-mime default daymark.desktop x-scheme-handler/daymark && echo "daymark: registered for daymark: links"; \
	else echo "daymark: xdg-mime not found; the desktop entry alone names the handler"; fi

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(BENCH_BUILD_DIR) $(TSAN_BUILD_DIR)
