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
            libbenchmark-dev xvfb xauth fonts-arphic-uming fonts-dejavu-core
# ... and those that building and checking the Debian package needs.
PACKAGE_TOOLS := dpkg-dev appstream man-db desktop-file-utils

.PHONY: deps apt-install package package-check configure build test test-plain test-san run install clean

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
