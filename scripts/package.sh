#!/usr/bin/env bash
# Builds the packages from this tree:
#   build-deb/pingbase_VERSION-1_amd64.deb              the Debian package
#   build-win/pingbase-VERSION-win64.zip (and .sha256)  the 64-bit Windows executables
#   build-win32/pingbase-VERSION-win32.zip (and .sha256) the 32-bit Windows executables
# Installs what is missing first (as root; see scripts/deps.sh).
#   PINGBASE_WERROR=ON scripts/package.sh   warnings as errors, as CI builds
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh all

deb_build=${PINGBASE_DEB_BUILD_DIR:-build-deb}
win_build=${PINGBASE_WIN_BUILD_DIR:-build-win}
win32_build=${PINGBASE_WIN32_BUILD_DIR:-build-win32}
werror=${PINGBASE_WERROR:-OFF}

# Debian's own build flags, hardening included, as its packages are built.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$deb_build" -DCMAKE_BUILD_TYPE=Release -DPINGBASE_TESTS=OFF \
    -DPINGBASE_WERROR="$werror" \
    "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $cppflags" \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$deb_build" -j"$(nproc)"
(cd "$deb_build" && cpack -G DEB)

# The Windows zips, one of each width: a program sees only the data sources
# of its own width.
for pair in "$win_build:mingw-w64.cmake" "$win32_build:mingw-w64-i686.cmake"; do
    folder=${pair%%:*}
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="cmake/${pair#*:}" -DCMAKE_BUILD_TYPE=Release \
        -DPINGBASE_WERROR="$werror"
    cmake --build "$folder" -j"$(nproc)"
    (cd "$folder" && cpack -G ZIP)
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$deb_build/CMakeCache.txt")
for package in "$deb_build/pingbase_${version}-1_amd64.deb" \
               "$win_build/pingbase-${version}-win64.zip" "$win_build/pingbase-${version}-win64.zip.sha256" \
               "$win32_build/pingbase-${version}-win32.zip" "$win32_build/pingbase-${version}-win32.zip.sha256"; do
    # Readable by everyone whatever the umask, for apt's unprivileged download user too.
    chmod 0644 "$package"
    echo "built $package"
done
