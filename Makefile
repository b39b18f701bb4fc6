# make test   install what is missing, build, run every test (also under ASan+UBSan)
# make run    install what is missing, build, start the program
# make bench  benchmarks
# make package  a .deb; make package-check installs it and checks it
# make install  the program, its desktop entry and icons (PREFIX=/usr/local)
BUILD      ?= build
BUILD_SAN  ?= build-san
JOBS       ?= $(shell nproc)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Debian packages the build, the tests and the program need.
PACKAGES := g++ make cmake pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev \
            libbenchmark-dev xvfb xauth fonts-arphic-uming fonts-dejavu-core \
            qt6-tools-dev qt6-l10n-tools libxcb1-dev libfuse3-dev fuse3 \
            libtomlplusplus-dev libpng-dev
# Real peers the tests run against: window managers and their clients, and
# the readers of capture files.
PACKAGES += openbox mutter dbus-x11 xdotool wmctrl x11-utils sigrok-cli gtkwave bash-completion
# ppdev programs of others that the virtual port serves in the tests.
PACKAGES += python3-parallel openocd urjtag flashrom
# What make bench draws its pictures with.
BENCH_PACKAGES := gnuplot-nox linux-perf
# ... and those that building and checking the Debian package needs.
PACKAGE_TOOLS := dpkg-dev appstream man-db desktop-file-utils

.PHONY: deps apt-install package package-check configure build test test-plain test-san run install clean hil hil-programs

deps:
	@$(MAKE) --no-print-directory apt-install WANT="$(PACKAGES)"

apt-install:
	@missing=$$(for p in $(WANT); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test-plain: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-san: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DDALVO_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

test: test-plain test-san

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: no display. Run it on a desktop, or under a virtual one:"; \
	  echo "  xvfb-run -a -s '-screen 0 1024x768x24' $(BUILD)/app/dalvo"; \
	  exit 1; \
	fi
	$(BUILD)/app/dalvo

package: build
	@$(MAKE) --no-print-directory apt-install WANT="$(PACKAGE_TOOLS)"
	cd $(BUILD) && cpack

# Installs the package on this machine with apt, checks what the desktop
# expects, and removes it again.
package-check: package
	sh packaging/check-package $(BUILD)

PREFIX ?= /usr/local
install: build
	$(SUDO) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD_SAN)

# make bench: a Release build in $(BUILD_BENCH); the micro-benchmarks (medians
# of $(BENCH_REPS) repetitions), then $(BENCH_RUNS) end-to-end runs of the
# program, each beside a bare 1 ms Qt timer, on Qt's offscreen platform and
# under Xvfb with the window visible; draws the histogram of tick periods.
# Ends with one "bench: NAME=VALUE UNIT" line per figure.
# docs/performance.md says what each figure means.
BUILD_BENCH ?= build-bench
BENCH_REPS  ?= 5
BENCH_RUNS  ?= 3
BENCH_OPENOCD_RUNS ?= 11
BENCH_E2E    = $(BUILD_BENCH)/bench/dalvo_e2e --runs $(BENCH_RUNS) --dir $(BUILD_BENCH) \
               --bare $(BUILD_BENCH)/bench/dalvo_bare_timer
# Also the bare timer with the program's timer slack, and the tick periods
# of every run for the histogram in docs/tick-periods.png.
BENCH_E2E   += --bare-slack 1
BENCH_PLOT   = gnuplot -e "visible='$(BUILD_BENCH)/periods-xvfb.dat'; \
               offscreen='$(BUILD_BENCH)/periods-offscreen.dat'; out='docs/tick-periods.png'" bench/histogram.gp

.PHONY: bench
bench: deps
	@$(MAKE) --no-print-directory apt-install WANT="$(BENCH_PACKAGES)"
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DDALVO_BENCH=ON -DDALVO_TESTS=OFF
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	bash -o pipefail -c '$(BUILD_BENCH)/bench/dalvo_micro --benchmark_repetitions=$(BENCH_REPS) \
	  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 | tee $(BUILD_BENCH)/micro.txt'
	bash -o pipefail -c '$(BENCH_E2E) --prefix offscreen_ --histogram $(BUILD_BENCH)/periods-offscreen.dat \
	  -- $(BUILD_BENCH)/bench/dalvo_traced --io=sim -platform offscreen | tee $(BUILD_BENCH)/e2e-offscreen.txt'
	bash -o pipefail -c "xvfb-run -a -s '-screen 0 1024x768x24' $(BENCH_E2E) --histogram $(BUILD_BENCH)/periods-xvfb.dat \
	  -- $(BUILD_BENCH)/bench/dalvo_traced --io=sim -platform xcb | tee $(BUILD_BENCH)/e2e-xvfb.txt"
	$(BENCH_PLOT)
	bash -o pipefail -c '$(BUILD_BENCH)/bench/dalvo_ctl_bench --ctl $(BUILD_BENCH)/ctl/dalvoctl \
	  --window $(BUILD_BENCH)/bench/dalvo_traced --dir $(BUILD_BENCH) | tee $(BUILD_BENCH)/ctl.txt'
	bash -o pipefail -c '$(BUILD_BENCH)/bench/dalvo_capture_bench --reps $(BENCH_REPS) | tee $(BUILD_BENCH)/capture.txt'
	bash -o pipefail -c 'export XDG_RUNTIME_DIR=$$(mktemp -d); $(BUILD_BENCH)/ctl/dalvoctl --io=sim@bench run \
	  -- $(BUILD_BENCH)/bench/dalvo_vport_bench | tee $(BUILD_BENCH)/vport.txt; s=$$?; rm -rf $$XDG_RUNTIME_DIR; exit $$s'
	bash -o pipefail -c 'export XDG_RUNTIME_DIR=$$(mktemp -d); $(BUILD_BENCH)/ctl/dalvoctl --io=sim@bench run \
	  -- $(BUILD_BENCH)/bench/dalvo_directio_bench | tee $(BUILD_BENCH)/directio.txt; s=$$?; rm -rf $$XDG_RUNTIME_DIR; exit $$s'
	@# A write that clocks a JTAG chain on the plug beside a plain write; OpenOCD's
	@# chain interrogation on a two-TAP plug beside the loopback plug.
	bash -o pipefail -c '$(BUILD_BENCH)/bench/dalvo_plug_bench --benchmark_repetitions=$(BENCH_REPS) \
	  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 | tee $(BUILD_BENCH)/plug.txt'
	bash -o pipefail -c 'bench/openocd.sh $(BUILD_BENCH) $(BENCH_OPENOCD_RUNS) | tee $(BUILD_BENCH)/openocd.txt'
	@# The CUSE device beside the kernel's ppdev and beside a CUSE device that
	@# does nothing, in one run of the emulated PC
	@# (as root: QEMU boots Debian's kernel, which Debian keeps readable by root only).
	@$(MAKE) --no-print-directory hil-programs
	-HIL_ONLY=lpt1 hil/run.sh $(BUILD_HIL) $(BUILD_BENCH)/app/dalvo $(BUILD_BENCH)/ctl/dalvoctl > $(BUILD_BENCH)/hil.txt 2>&1
	@awk -F'\t' '$$3 == "ioctl cost" { print "bench: cuse_ioctl " $$4 ": " $$5 } \
	  $$3 == "ioctl cost over its floor" { print "bench: cuse_ioctl_over_floor " $$4 ": " $$5 }' \
	  $(BUILD_HIL)/hil-out/rows > $(BUILD_BENCH)/cuse.txt
	@echo; echo "Summary (visible window under Xvfb unless named offscreen_):"
	@grep -h '^bench:' $(BUILD_BENCH)/micro.txt $(BUILD_BENCH)/e2e-offscreen.txt $(BUILD_BENCH)/e2e-xvfb.txt \
	  $(BUILD_BENCH)/ctl.txt
	@grep -h '^bench:' $(BUILD_BENCH)/capture.txt $(BUILD_BENCH)/vport.txt $(BUILD_BENCH)/directio.txt \
	  $(BUILD_BENCH)/plug.txt $(BUILD_BENCH)/openocd.txt $(BUILD_BENCH)/cuse.txt

# make fuzz  ParsePlug under clang's libFuzzer with ASan and UBSan: the
#            example plug files seed it, an input slower than a second is a
#            finding, and it stops after FUZZ_SECONDS. What it finds is left
#            in $(BUILD_FUZZ) as crash-*, timeout-* or leak-*; what it
#            learnt stays in $(BUILD_FUZZ)/corpus for the next run.
BUILD_FUZZ   ?= build-fuzz
FUZZ_SECONDS ?= 300
FUZZ_MAX_LEN ?= 16384
.PHONY: fuzz
fuzz: deps
	@$(MAKE) --no-print-directory apt-install WANT="clang"
	cmake -S . -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DDALVO_FUZZ=ON -DDALVO_TESTS=OFF
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target dalvo_plugfile_fuzz
	mkdir -p $(BUILD_FUZZ)/corpus
	UBSAN_OPTIONS=print_stacktrace=1 $(BUILD_FUZZ)/fuzz/dalvo_plugfile_fuzz -timeout=1 \
	  -max_total_time=$(FUZZ_SECONDS) -max_len=$(FUZZ_MAX_LEN) -dict=fuzz/plugfile.dict \
	  -artifact_prefix=$(BUILD_FUZZ)/ $(BUILD_FUZZ)/corpus data/plugs

# make soak  a client hammering the virtual port for SOAK_SECONDS with a record
#            limit; the memory of client and server must stay flat
SOAK_SECONDS ?= 600
.PHONY: soak
soak: deps
	cmake -S . -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DDALVO_BENCH=ON -DDALVO_TESTS=OFF
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target dalvoctl dalvo_preload dalvo_soak_client
	bench/soak.sh $(BUILD_BENCH) $(SOAK_SECONDS) 64M

# make hil   boot Debian's kernel under QEMU and prove the ppdev and direct back
#            ends, and the program, against its emulated parallel ports
BUILD_HIL    ?= build-hil
HIL_PACKAGES := qemu-system-x86 linux-image-amd64 busybox-static libcap2-bin cpio fontconfig openocd

# The emulator and the guest's own programs (the check program, the heap probe).
hil-programs:
	@INITRD=No $(MAKE) --no-print-directory apt-install WANT="$(HIL_PACKAGES)"
	cmake -S hil -B $(BUILD_HIL) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_HIL) -j $(JOBS)

hil: build hil-programs
	hil/run.sh $(BUILD_HIL) $(BUILD)/app/dalvo $(BUILD)/ctl/dalvoctl
