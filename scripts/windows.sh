#!/usr/bin/env bash
# Cross-builds the Windows executables with MinGW against a static Qt 5 that is
# built once from Debian's source package and kept in a cache folder, then packs
# the portable zip.
#   scripts/windows.sh [--arch x86_64|i686] [--test]
# --test runs the test suite under Wine (x86_64 only: this kernel may lack
# 32-bit support, so the i686 build is inspected instead of run).
source "$(dirname "$0")/common.sh"

arch=x86_64
run_tests=false
while [ $# -gt 0 ]; do
    case "$1" in
        --arch)   arch=${2:-}; shift 2 || true ;;
        --arch=*) arch=${1#--arch=}; shift ;;
        --test)   run_tests=true; shift ;;
        *)        echo "usage: $0 [--arch x86_64|i686] [--test]" >&2; exit 2 ;;
    esac
done
case "$arch" in
    x86_64) debian_arch=x86-64 ;;
    i686)   debian_arch=i686 ;;
    *)      echo "$0: unknown architecture '$arch' (x86_64 or i686)" >&2; exit 2 ;;
esac
if $run_tests && [ "$arch" != x86_64 ]; then
    echo "$0: --test runs the x86_64 build under wine64; the i686 build is only inspected (tests/windows_executables.py)" >&2
    exit 2
fi

# The same bytes from every build of a commit: ld writes SOURCE_DATE_EPOCH as
# the executables' time stamp, and the zip's entries carry it too.
prepare_reproducible_build

triplet=$arch-w64-mingw32
# Bump whenever the configure options below change: the revision names the
# cache folder, so a change rebuilds Qt instead of reusing the old one.
qt_revision=2
build_dir=$project_dir/build/windows-$arch
dist_dir=$project_dir/dist

packages=("g++-mingw-w64-$debian_arch-posix" cmake ninja-build dpkg-dev perl python3 make)
if $run_tests; then
    # The run's own environment: X server, its check, a private D-Bus session.
    packages+=(wine wine64 xvfb x11-utils dbus)
fi
ensure_packages "${packages[@]}"

# Debian installs both thread models of MinGW and points the plain names at one
# of them through alternatives. Qt's build only takes a command prefix, so a
# private folder of links picks the posix compilers without touching the
# machine's alternatives.
toolchain_bin=$cache_dir/toolchain-$arch/bin
mkdir -p "$toolchain_bin"
for tool in gcc g++; do
    ln -sfn "/usr/bin/$triplet-$tool-posix" "$toolchain_bin/$triplet-$tool"
done

# Debian's qtbase source, from the archives this machine already installs
# from, asked for sources instead through private lists in the build folder,
# so the machine's apt configuration stays as it is. Whichever version this
# Debian release has is the one built: 5.15.8 on Debian 12, 5.15.15 on 13.
source_apt=$project_dir/build/qt-source-apt-$arch
source_apt_options=(
    -o "Dir::Etc::SourceList=$source_apt/sources.list"
    -o "Dir::Etc::SourceParts=$source_apt/sources.list.d"
    -o "Dir::State::Lists=$source_apt/lists"
    -o APT::Sandbox::User=root
)
update_source_index() {
    rm -rf "$source_apt"
    mkdir -p "$source_apt/lists/partial" "$source_apt/sources.list.d"
    : > "$source_apt/sources.list"
    local list
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >> "$source_apt/sources.list"
    done
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] && sed 's/^Types:.*/Types: deb-src/' "$list" > "$source_apt/sources.list.d/${list##*/}"
    done
    # An archive without sources only warns here; the version look-up below
    # fails if none of them has qtbase.
    apt-get "${source_apt_options[@]}" update -q > "$source_apt/update.log" 2>&1 ||
        echo "$0: some source indexes could not be fetched" >&2
}

# The Debian version of the qtbase source the archive offers, such as
# 5.15.8+dfsg-11+deb12u3: it names the cache folder, so a new upload (a
# security fix) builds a new Qt instead of reusing one from other sources.
qt_source_version() {
    local dsc
    dsc=$(apt-get "${source_apt_options[@]}" source --print-uris -q qtbase-opensource-src 2>/dev/null |
            sed -n "s/^'[^']*' qtbase-opensource-src_\([^ ]*\)\.dsc .*/\1/p" | head -n 1)
    if [ -z "$dsc" ]; then
        echo "$0: the archive offers no qtbase-opensource-src source package" >&2
        return 1
    fi
    echo "$dsc"
}

update_source_index
qt_debian_version=$(qt_source_version)
# The upstream version, without Debian's repacking and revision.
qt_version=${qt_debian_version%%+*}
qt_version=${qt_version%%-*}
qt_dir=$cache_dir/qt-$qt_debian_version-$arch-static-r$qt_revision
echo "Static Qt: Debian's qtbase-opensource-src $qt_debian_version"

# The executables keep Qt's prefix as a string, so the prefix is a fixed name
# and -extprefix says where the build really goes: the cache's path, which
# follows HOME and VELTRIN_CACHE_DIR, never reaches the executables' bytes.
qt_configure_options=(
    -prefix /opt/veltrin-qt-$qt_version-$arch
    -extprefix "$qt_dir"
    -xplatform win32-g++ -device-option "CROSS_COMPILE=$triplet-"
    -opensource -confirm-license
    -release -static -static-runtime
    -nomake examples -nomake tests
    -qt-zlib -qt-libpng -qt-pcre -qt-freetype -qt-harfbuzz -no-libjpeg
    -no-opengl -no-direct2d -no-feature-vulkan -no-dbus -no-icu
    -no-feature-network -no-feature-sql -no-feature-xml -no-feature-concurrent
    -no-feature-printer -no-feature-tabletevent
)

build_qt() {
    local work=$qt_dir.build
    local log=$work.log
    rm -rf "$work" "$qt_dir"
    mkdir -p "$work"
    echo "Building static Qt $qt_version for $arch into $qt_dir (log: $log)"
    local started=$SECONDS
    if ! (
        # Inside "if" the shell ignores set -e, hence the chain.
        cd "$work" &&
            apt-get "${source_apt_options[@]}" source -q "qtbase-opensource-src=$qt_debian_version" &&
            cd qtbase-opensource-src-*/ &&
            PATH=$toolchain_bin:$PATH &&
            nice ./configure "${qt_configure_options[@]}" &&
            nice make -j"$jobs" &&
            make install
    ) > "$log" 2>&1; then
        tail -n 60 "$log" >&2
        echo "$0: the Qt build failed; the whole log is $log" >&2
        exit 1
    fi
    echo "Static Qt built in $(( (SECONDS - started) / 60 )) min $(( (SECONDS - started) % 60 )) s"
    printf '%s\n' "${qt_configure_options[@]}" > "$qt_dir/veltrin-configure-options"
    rm -rf "$work"
}

# Builds of either architecture may run side by side; only one of them builds
# a given Qt, the others wait for it instead of removing it half-built.
mkdir -p "$cache_dir"
exec 9> "$cache_dir/qt-$qt_debian_version-$arch.lock"
flock 9
if [ ! -f "$qt_dir/veltrin-configure-options" ]; then
    build_qt
fi
flock -u 9

version=$(project_version)
testing=OFF
if $run_tests; then
    testing=ON
fi
# From an empty build folder: nothing of an earlier configuration survives.
# The compiler records the project folder as ".", whatever its name; CMake
# passes the path as one argument, spaces and all.
rm -rf "$build_dir"
configure_and_build package "$build_dir" \
    -DCMAKE_TOOLCHAIN_FILE="$project_dir/cmake/mingw-w64.cmake" \
    -DVELTRIN_WINDOWS_ARCH="$arch" \
    -DCMAKE_PREFIX_PATH="$qt_dir" \
    -DCMAKE_BUILD_TYPE=Release \
    -DVELTRIN_MAP_SOURCE_PATHS=ON -DVELTRIN_SANITIZE=OFF -DVELTRIN_FUZZ=OFF \
    -DCMAKE_RUNTIME_OUTPUT_DIRECTORY="$build_dir" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$project_dir/tests/wine.sh" \
    -DVELTRIN_BENCH=OFF \
    -DBUILD_TESTING=$testing

# The portable zip: both programs (and veltrin-cli's helper for --copy), the browser extension's folder and a note
# on using them, in one folder, the entries sorted, with fixed times and modes.
package=veltrin-$version-windows-$arch
staging=$build_dir/$package
rm -rf "$staging"
mkdir -p "$staging" "$dist_dir"
cp "$build_dir/veltrin.exe" "$build_dir/veltrin-cli.exe" "$build_dir/veltrin-copy.exe" "$staging/"
cp -R "$build_dir/browser-extension/unpacked/browser-extension" "$staging/"
sed 's/$/\r/' "$build_dir/resources/windows-readme.txt" > "$staging/README.txt"
rm -f "$dist_dir/$package.zip"
python3 "$project_dir/scripts/zip-folder.py" "$dist_dir/$package.zip" "$staging"
echo "Built $build_dir/veltrin.exe, $build_dir/veltrin-cli.exe, $build_dir/veltrin-copy.exe and $dist_dir/$package.zip"

if ! $run_tests; then
    # What can be checked without running them.
    python3 "$project_dir/tests/windows_executables.py" --arch "$arch" --version "$version" \
        "$build_dir/veltrin.exe" "$build_dir/veltrin-cli.exe" "$build_dir/veltrin-copy.exe"
    exit 0
fi

# The suite under Wine, in a Wine folder of the build's own made afresh for
# each run, in one private environment and X server for the whole run (Wine's
# desktop process outlives single tests).
export WINEPREFIX=$build_dir/wine
export WINEDEBUG=-all
run_suite() {
    local wine=$project_dir/tests/wine.sh status=0
    # As tests/wine.sh does for Wine itself: Debian 13's Wine server aborts
    # while TMPDIR is set.
    unset TMPDIR
    rm -rf "$WINEPREFIX"
    # Without Mono and Gecko: their installers would wait for a click.
    WINEDLLOVERRIDES="mscoree=;mshtml=" "$wine" wineboot --init
    wineserver -w
    # One Wine server and one set of Wine's own services for the whole run,
    # started here: a server that a test had to start again (after the last
    # one left with the previous test) would inherit that test's output pipe,
    # with the services it starts, and keep ctest waiting for its end.
    wineserver -p < /dev/null > /dev/null 2>&1
    "$wine" cmd /c exit < /dev/null > /dev/null 2>&1
    cd "$build_dir"
    ctest --output-on-failure || status=$?
    wineserver -k || true
    return "$status"
}
export -f run_suite
export build_dir project_dir
"$project_dir/tests/own-environment.sh" --x11 bash -c run_suite
