#!/bin/sh
# Installs every Debian package the project needs to build, run and test.
# Idempotent: when everything is present it only asks dpkg and returns.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config git
libgtest-dev libgmock-dev googletest libbenchmark-dev
qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev qtmultimedia5-dev
libqt5sql5-sqlite libqt5svg5-dev
qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
qml-module-qtquick-controls qml-module-qtquick-controls2 qml-module-qtquick-dialogs
qml-module-qtquick-localstorage qml-module-qt-labs-settings
qml-module-qtgraphicaleffects qml-module-qtquick-extras qml-module-qtqml-models2
qml-module-qtmultimedia qml-module-qtquick-templates2 qml-module-qttest
fonts-b612 fonts-dejavu-core openssl python3-websockets
libprotobuf-dev protobuf-compiler
libsqlite3-dev sqlite3
libliquid-dev libfec-dev libcodec2-dev portaudio19-dev libasound2-dev
libhidapi-dev libcurl4-openssl-dev libssl-dev
libboost-all-dev libwebsocketpp-dev rapidjson-dev libhowardhinnant-date-dev
libzmq3-dev
sox socat xvfb xauth x11-utils imagemagick locales python3
pulseaudio pulseaudio-utils libasound2-plugins
libhamlib-utils flrig
"

# A locale whose decimal separator is a comma: tests prove the engine's
# number parsing and formatting do not depend on the process locale.
TEST_LOCALE=de_DE.UTF-8

have_test_locale() {
    locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'
}

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

if [ -z "$missing" ]; then
    echo "install-deps: all packages present"
    if ! have_test_locale; then
        $SUDO localedef -i de_DE -c -f UTF-8 "$TEST_LOCALE"
    fi
    exit 0
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
if ! have_test_locale; then
    $SUDO localedef -i de_DE -c -f UTF-8 "$TEST_LOCALE"
fi
