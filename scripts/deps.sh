# Installs, on Debian 12, whatever the build, the program and the tests need and is missing.
# Sourced by scripts/run, scripts/test and scripts/screenshots.

qm_packages=(
    build-essential cmake
    qtbase5-dev qtbase5-dev-tools libqt5svg5
    nlohmann-json3-dev pkg-config libxxhash-dev
    libavformat-dev libavutil-dev libsndfile1-dev libopenexr-dev
    fonts-dejavu-core
    rsync xdg-utils util-linux xxhash
)

# What the checks of scripts/test add: the format check, the compile of the Windows branches, and
# ffmpeg, which makes the media files the tests read.
qm_check_packages=(
    git clang-format g++-mingw-w64-x86-64-posix
    ffmpeg
)

# What scripts/screenshots adds: a virtual display for the real window (xvfb-run needs xauth).
qm_screenshot_packages=(xvfb xauth)

# qm_install_missing [PACKAGE...]: the given packages, qm_packages when none is given.
qm_install_missing() {
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${qm_packages[@]}")
    local missing=()
    local p
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# qm_build TOP BUILD [CMAKE-OPTION...]
qm_build() {
    local top=$1 build=$2
    shift 2
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" -j"$(nproc)"
}
