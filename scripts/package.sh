#!/usr/bin/env bash
# Builds the packages from this tree:
#   build-deb/pingbase_VERSION-1_amd64.deb              the Debian package
#   build-win/pingbase-VERSION-win64.zip (and .sha256)  the Windows executables
# Installs what is missing first (as root; see scripts/deps.sh).
#   PINGBASE_WERROR=ON scripts/package.sh   warnings as errors, as CI builds
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh all

deb_build=${PINGBASE_DEB_BUILD_DIR:-build-deb}
win_build=${PINGBASE_WIN_BUILD_DIR:-build-win}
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

cmake -S . -B "$win_build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DPINGBASE_WERROR="$werror"
cmake --build "$win_build" -j"$(nproc)"
(cd "$win_build" && cpack -G ZIP)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$deb_build/CMakeCache.txt")
for package in "$deb_build/pingbase_${version}-1_amd64.deb" \
               "$win_build/pingbase-${version}-win64.zip" "$win_build/pingbase-${version}-win64.zip.sha256"; do
    # Readable by everyone whatever the umask, for apt's unprivileged download user too.
    chmod 0644 "$package"
    echo "built $package"
done
