# Shared by run.sh and test.sh: install the Debian packages the build and the tests need,
# then configure and build with CMake and Ninja. Sourced, not run.
# librsvg2-bin renders the PNG icons from the SVG; desktop-file-utils and appstream validate what
# an install puts on the desktop; dpkg-dev reads the package's Depends from the libraries.

zelvoro_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-translations-l10n libopencv-dev
    libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
    libsdl2-dev ffmpeg
    xvfb xauth libxcb1-dev
    fonts-ipafont-gothic
    librsvg2-bin desktop-file-utils appstream dpkg-dev
)

# Only the tests need these: opencv-doc brings the real footage and photos the scene detector's
# tests cut their fixtures from (bench/make_real_eval_clips.sh also uses visp-images-data's, which
# it asks for itself); openbox manages the windows of the tests that type keys into a real
# window, and xdotool types them.
zelvoro_test_packages=(opencv-doc openbox xdotool)

zelvoro_missing_packages() {
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            printf '%s\n' "$package"
        fi
    done
}

zelvoro_install_packages() {
    local missing
    mapfile -t missing < <(zelvoro_missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0

    local apt=(apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            apt=(sudo apt-get)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Installing them needs root or password-less sudo; install them and run again." >&2
            exit 1
        fi
    fi

    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    # The package lists may be stale on a fresh machine: refresh them only when needed.
    if ! "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; then
        "${apt[@]}" update
        "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
    fi
}

# zelvoro_build BUILD_DIR [extra cmake arguments...]
zelvoro_build() {
    local build_dir=$1
    shift
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S . -B "$build_dir" -G Ninja "$@"
    fi
    cmake --build "$build_dir" -j "$(nproc)"
}
