#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing,
# then configures and builds. Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

# The Noto fonts draw the captions of the store languages the built-in font
# lacks (Arabic, Urdu, Hindi, Chinese, emoji); tesseract reads them back in the
# caption tests. clang-format and clang-tidy check the changed sources in CI.
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libssl-dev
  libvips-dev libvips-tools libfreetype-dev libicu-dev libsecret-1-dev libcpp-httplib-dev
  libpango1.0-dev libcairo2-dev libfontconfig-dev libtomlplusplus-dev
  fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-ara tesseract-ocr-hin
  tesseract-ocr-urd tesseract-ocr-tur
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus gnome-keyring
  openjdk-17-jdk-headless openssl tar unzip zip shellcheck clang-format-14 clang-tidy-14
  nodejs python3-websocket
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

# Debian's nodejs comes without npm; other Node.js packages bring their own.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${BUILD_DIR:-build}
werror=${MQ_WERROR:-OFF}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DMQ_WERROR="$werror"
else
  cmake "$build_dir" -DMQ_WERROR="$werror" >/dev/null
fi
cmake --build "$build_dir" --parallel "${MQ_JOBS:-$(nproc)}"
