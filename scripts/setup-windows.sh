#!/usr/bin/env bash
# Prepares this Debian 12 machine to cross-build Quorvix for 64-bit Windows and to run the
# result under wine:
#   - installs mingw-w64 (posix threads), wine64 and zlib for mingw from Debian;
#   - adds a deb-src entry for the archive already configured, so that `apt-get source`
#     works;
#   - cross-builds curl (Schannel), nettle with hogweed, minizip, SQLite, MariaDB Connector/C
#     and GoogleTest from Debian's source packages into a cache folder outside the repository,
#     and the download engine aria2c.exe (WinTLS) into its bin/ folder;
#   - cross-builds libpng, libjpeg-turbo and wxWidgets 3.2 (static, MSW, with the web view's
#     IE backend) for the windowed launcher.
# Each library is rebuilt only when its stamp in the cache is missing. No third-party
# source is kept in the repository.
#
#   QUORVIX_WINDOWS_DEPS   cache folder (default /var/cache/quorvix-windows); the
#                          libraries land in $QUORVIX_WINDOWS_DEPS/x86_64-w64-mingw32
#   QUORVIX_SETUP_JOBS     parallel compile jobs (default: every core)
#   QUORVIX_WEBVIEW2_SDK   the WebView2 SDK's native folder: wxWidgets gets the Edge
#                          web view too (see README)
set -euo pipefail

HOST=x86_64-w64-mingw32
CACHE="${QUORVIX_WINDOWS_DEPS:-/var/cache/quorvix-windows}"
PREFIX="$CACHE/$HOST"
WORK="$CACHE/src"
JOBS=${QUORVIX_SETUP_JOBS:-$(nproc)}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

log() { echo "setup-windows: $*"; }

# --- Debian packages -------------------------------------------------------------------
PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev wine64
  # building the libraries from source
  dpkg-dev cmake ninja-build make autoconf automake libtool m4 tcl pkg-config
  # GoogleTest's sources
  googletest
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# `apt-get source` needs a deb-src entry; mirror the deb822 file of the system archive.
SRC_LIST=/etc/apt/sources.list.d/quorvix-deb-src.sources
have_src=0
if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  have_src=1
fi
if [ $have_src -eq 0 ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    log "adding $SRC_LIST"
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$SRC_LIST" >/dev/null
  else
    grep -hE '^deb ' /etc/apt/sources.list | grep -E 'debian' | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/quorvix-deb-src.list >/dev/null
  fi
fi

need_update=$((1 - have_src))
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $SUDO apt-get update -q
fi
if [ ${#missing[@]} -gt 0 ]; then
  log "installing ${missing[*]}"
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Header-only libraries come from the Linux packages (nlohmann-json, asio, tl-expected).
HEADER_PACKAGES=(nlohmann-json3-dev libasio-dev libexpected-dev)
missing=()
for p in "${HEADER_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

$SUDO mkdir -p "$PREFIX/include" "$PREFIX/lib/pkgconfig" "$WORK"
[ -w "$CACHE" ] || $SUDO chown -R "$(id -u):$(id -g)" "$CACHE"

# Fetches and unpacks a Debian source package into $WORK/<name>, Debian patches applied.
fetch_source() {
  local pkg=$1 dir="$WORK/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -q "$pkg" >/dev/null)
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1
}

stamp() { echo "$PREFIX/.built-$1"; }

cross_env() {
  export CC="$HOST-gcc-posix" CXX="$HOST-g++-posix" AR="$HOST-ar" RANLIB="$HOST-ranlib"
  export PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH=""
  export CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
}

# --- nettle and hogweed (MD5, DES, RC4; Ed25519 over nettle's own mini-gmp) ----------
if [ ! -f "$(stamp nettle-hogweed)" ]; then
  log "building nettle"
  src=$(fetch_source nettle)
  (
    cd "$src"
    cross_env
    ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      --enable-mini-gmp --disable-documentation --disable-openssl >/dev/null
    make -s -j"$JOBS" libnettle.a libhogweed.a >/dev/null
    make -s install-headers install-static install-pkgconfig >/dev/null
  )
  rm -rf "$WORK/nettle"
  touch "$(stamp nettle-hogweed)"
fi

# --- minizip (ZIP reading and writing over zlib) from zlib's sources -------------------
if [ ! -f "$(stamp minizip)" ]; then
  log "building minizip"
  # The newest source version may be missing from the mirror (a security update):
  # take the newest one that downloads.
  dir="$WORK/zlib"
  rm -rf "$dir"
  mkdir -p "$dir"
  for v in $(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -rV | uniq); do
    (cd "$dir" && apt-get source -q "zlib=$v" >/dev/null 2>&1) && break
  done
  src=$(find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n1)
  [ -n "$src" ] || { log "no zlib source package could be fetched"; exit 1; }
  (
    cd "$src/contrib/minizip"
    mkdir -p "$PREFIX/include/minizip"
    for f in ioapi unzip zip; do
      "$HOST-gcc-posix" -O2 -c $f.c -o $f.o
    done
    rm -f "$PREFIX/lib/libminizip.a"
    "$HOST-ar" rcs "$PREFIX/lib/libminizip.a" ioapi.o unzip.o zip.o
    cp ioapi.h unzip.h zip.h crypt.h "$PREFIX/include/minizip/"
    # zlib itself comes from the mingw package, linked by the project (ZLIB::ZLIB).
    cat >"$PREFIX/lib/pkgconfig/minizip.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: minizip
Description: ZIP archive reading and writing over zlib
Version: 1.1
Libs: -L\${libdir} -lminizip
Cflags: -I\${includedir} -I\${includedir}/minizip
EOF
  )
  rm -rf "$WORK/zlib"
  touch "$(stamp minizip)"
fi

# --- SQLite: the amalgamation is generated on the build machine (tclsh), then compiled --
if [ ! -f "$(stamp sqlite3)" ]; then
  log "building sqlite3"
  src=$(fetch_source sqlite3)
  (
    cd "$src"
    mkdir -p bld
    cd bld
    ../configure -q >/dev/null
    make -s sqlite3.c >/dev/null
    "$HOST-gcc-posix" -O2 -c sqlite3.c -o sqlite3.o \
      -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_ENABLE_FTS5 \
      -DSQLITE_ENABLE_JSON1
    "$HOST-ar" rcs "$PREFIX/lib/libsqlite3.a" sqlite3.o
    cp sqlite3.h sqlite3ext.h "$PREFIX/include/"
    version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' sqlite3.h)
    cat >"$PREFIX/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
  )
  rm -rf "$WORK/sqlite3"
  touch "$(stamp sqlite3)"
fi

# --- curl with Schannel (the system's TLS), static, HTTP(S) only ------------------------
if [ ! -f "$(stamp curl)" ]; then
  log "building curl"
  src=$(fetch_source curl)
  (
    cd "$src"
    cross_env
    # The last two patches of the series only rename the library for Debian's
    # GnuTLS and NSS flavours; this is the plain one.
    patch -R -p1 -s <debian/patches/99_nss.patch
    patch -R -p1 -s <debian/patches/90_gnutls.patch
    # Debian's patches touch the autotools inputs; regenerate so make does not try to.
    autoreconf -fi >/dev/null 2>&1
    ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      --with-schannel --without-openssl --without-gnutls --without-libpsl \
      --without-brotli --without-zstd --without-nghttp2 --without-libidn2 \
      --without-librtmp --without-libssh2 --without-ngtcp2 --without-nghttp3 \
      --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
      --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
      --disable-gopher --disable-mqtt --disable-manual \
      --with-zlib >/dev/null
    make -s -C lib -j"$JOBS" >/dev/null
    make -s -C lib install >/dev/null
    make -s -C include install >/dev/null
    make -s install-pkgconfigDATA >/dev/null
  )
  rm -rf "$WORK/curl"
  touch "$(stamp curl)"
fi

# --- MariaDB Connector/C (the remote catalogue's MySQL client), static, Schannel ------
# Debian ships it inside the server's source package; only its libmariadb/ folder is
# unpacked from the (large) original tarball. The newest listed version whose files
# the mirror still holds is used (a security update's source may be missing there).
if [ ! -f "$(stamp mariadb)" ]; then
  log "building mariadb connector/c"
  dir="$WORK/mariadb"
  rm -rf "$dir"
  mkdir -p "$dir"
  fetched=0
  for version in $(apt-cache showsrc mariadb 2>/dev/null | sed -n 's/^Version: //p' | sort -rVu); do
    if (cd "$dir" && apt-get source -q --download-only "mariadb=$version" >/dev/null 2>&1); then
      fetched=1
      break
    fi
    rm -f "$dir"/*
  done
  if [ $fetched -eq 0 ]; then
    log "cannot fetch the mariadb source package"
    exit 1
  fi
  tar -xzf "$dir"/mariadb_*.orig.tar.gz -C "$dir" --wildcards 'mariadb-*/libmariadb/*'
  src=$(find "$dir" -mindepth 2 -maxdepth 2 -type d -name libmariadb | head -n1)
  bld="$dir/build"
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$HOST-gcc-posix" \
    -DCMAKE_RC_COMPILER="$HOST-windres" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_FIND_ROOT_PATH="/usr/$HOST;$PREFIX" \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DWITH_SSL=SCHANNEL -DWITH_UNIT_TESTS=OFF -DWITH_CURL=OFF -DWITH_EXTERNAL_ZLIB=ON \
    -DCLIENT_PLUGIN_DIALOG=STATIC -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC \
    -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF \
    -DCLIENT_PLUGIN_PVIO_NPIPE=STATIC -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC >/dev/null
  cmake --build "$bld" -j"$JOBS" --target mariadbclient >/dev/null 2>&1
  cmake --install "$bld" --component Development >/dev/null
  # The static library, with the system libraries it needs, under the name the Linux
  # package uses (pkg-config libmariadb). zlib is left to the build (cmake/windows.cmake
  # adds the static one).
  mv "$PREFIX/lib/mariadb/libmariadbclient.a" "$PREFIX/lib/libmariadb.a"
  rmdir "$PREFIX/lib/mariadb" 2>/dev/null || true
  version=$(sed -n 's/^#define MARIADB_PACKAGE_VERSION "\(.*\)"/\1/p' "$PREFIX/include/mariadb/mariadb_version.h")
  cat >"$PREFIX/lib/pkgconfig/libmariadb.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include/mariadb
Name: libmariadb
Description: MariaDB Connector/C, static
Version: $version
Libs: -L\${libdir} -lmariadb -lsecur32 -lcrypt32 -lbcrypt -lshlwapi -lws2_32 -ladvapi32
Cflags: -I\${includedir}
EOF
  rm -rf "$dir"
  touch "$(stamp mariadb)"
fi

# --- GoogleTest (gtest and gmock) from Debian's sources -------------------------------
if [ ! -f "$(stamp googletest)" ]; then
  log "building googletest"
  bld="$WORK/googletest-build"
  rm -rf "$bld"
  cmake -S /usr/src/googletest -B "$bld" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$HOST-gcc-posix" \
    -DCMAKE_CXX_COMPILER="$HOST-g++-posix" -DCMAKE_RC_COMPILER="$HOST-windres" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -Dgtest_disable_pthreads=OFF -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$bld" -j"$JOBS" >/dev/null
  cmake --install "$bld" >/dev/null
  rm -rf "$bld"
  touch "$(stamp googletest)"
fi

# --- aria2c, the download engine, as a program: WinTLS (Schannel), static --------------
# Only what the updater drives: HTTP(S) transfers and the JSON-RPC interface. No
# BitTorrent, Metalink, XML, SQLite, c-ares, SSH or compression, so it needs no library
# beyond the system's. The message digests are aria2's own. Its WinTLS session header
# uses std::array without including <array>, which GCC 12 no longer pulls in through
# other headers: the compiler includes it first. -O1: the engine waits on the network,
# and the build is a good deal shorter than with -O2.
if [ ! -f "$(stamp aria2)" ]; then
  log "building aria2c"
  began=$(date +%s)
  src=$(fetch_source aria2)
  (
    cd "$src"
    cross_env
    ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      --disable-nls --without-included-gettext --with-wintls --without-gnutls --without-openssl \
      --without-libnettle --without-libgmp --without-libgcrypt --without-sqlite3 \
      --without-libxml2 --without-libexpat --without-libcares --without-libz --without-libssh2 \
      --disable-bittorrent --disable-metalink --disable-websocket --disable-libaria2 \
      ARIA2_STATIC=yes CFLAGS="-O1 -g0" CXXFLAGS="-O1 -g0 -include array" >/dev/null
    # Only the program: the library, documentation and tests are not needed.
    if ! make -s -C src -j"$JOBS" aria2c.exe >"$WORK/aria2-make.log" 2>&1; then
      tail -n 40 "$WORK/aria2-make.log" >&2
      exit 1
    fi
    mkdir -p "$PREFIX/bin"
    "$HOST-strip" -o "$PREFIX/bin/aria2c.exe" src/aria2c.exe
  )
  rm -rf "$WORK/aria2"
  touch "$(stamp aria2)"
  log "aria2c built in $(($(date +%s) - began)) s"
fi

# --- libpng (the window pictures), static, over the mingw zlib ------------------------
if [ ! -f "$(stamp libpng)" ]; then
  log "building libpng"
  src=$(fetch_source libpng1.6)
  (
    cd "$src"
    cross_env
    ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared --enable-static \
      --disable-hardware-optimizations >/dev/null
    make -s -j"$JOBS" install >/dev/null
  )
  rm -rf "$WORK/libpng1.6"
  touch "$(stamp libpng)"
fi

# --- libjpeg-turbo (JPEG pictures such as the verification picture), static, no SIMD -----
# Without SIMD it needs no assembler; the launcher decodes a handful of small pictures.
if [ ! -f "$(stamp libjpeg)" ]; then
  log "building libjpeg-turbo"
  src=$(fetch_source libjpeg-turbo)
  bld="$WORK/libjpeg-build"
  rm -rf "$bld"
  cmake -S "$src" -B "$bld" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=AMD64 \
    -DCMAKE_C_COMPILER="$HOST-gcc-posix" -DCMAKE_RC_COMPILER="$HOST-windres" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=OFF >/dev/null
  cmake --build "$bld" -j"$JOBS" --target jpeg-static >/dev/null
  mkdir -p "$PREFIX/include" "$PREFIX/lib"
  cp "$bld/libjpeg.a" "$PREFIX/lib/libjpeg.a"
  cp "$src/jpeglib.h" "$src/jmorecfg.h" "$src/jerror.h" "$bld/jconfig.h" "$PREFIX/include/"
  rm -rf "$bld" "$WORK/libjpeg-turbo"
  touch "$(stamp libjpeg)"
fi

# --- wxWidgets 3.2 (the windowed launcher), static, MSW -------------------------------
# Debian's source has no bundled png/jpeg/zlib/expat, so the libraries above are used.
# Only what a skinned window program with a web view needs: every optional feature is
# off, then the few the front end uses are named (about half the CPU of the full set).
# The IE web view needs OLE. The Edge one needs the headers of Microsoft's WebView2
# SDK, which neither Debian nor mingw has: a build that has them names the SDK's
# native folder (include/WebView2.h, x64/WebView2Loader.dll) in
# QUORVIX_WEBVIEW2_SDK, and gets a toolkit with both (its own stamp) and the loader
# DLL beside the programs.
wx_stamp=wxwidgets
wx_edge=(--disable-webviewedge)
wx_cppflags=""
if [ -n "${QUORVIX_WEBVIEW2_SDK:-}" ]; then
  if [ ! -f "$QUORVIX_WEBVIEW2_SDK/include/WebView2.h" ] || [ ! -f "$QUORVIX_WEBVIEW2_SDK/x64/WebView2Loader.dll" ]; then
    log "QUORVIX_WEBVIEW2_SDK=$QUORVIX_WEBVIEW2_SDK holds no include/WebView2.h and x64/WebView2Loader.dll"
    exit 1
  fi
  wx_stamp=wxwidgets-edge
  wx_edge=(--enable-webviewedge)
  wx_cppflags="-I$QUORVIX_WEBVIEW2_SDK/include"
fi
if [ ! -f "$(stamp $wx_stamp)" ]; then
  log "building wxWidgets"
  began=$(date +%s)
  src=$(fetch_source wxwidgets3.2)
  bld="$WORK/wx-build"
  rm -rf "$bld"
  mkdir -p "$bld"
  (
    cd "$bld"
    cross_env
    CPPFLAGS="$CPPFLAGS $wx_cppflags"
    "$src/configure" -q --host=$HOST --prefix="$PREFIX" --with-msw --disable-shared \
      --disable-debug_flag --disable-all-features --without-opengl \
      --with-libpng=sys --with-libjpeg=sys --with-zlib=sys --without-libtiff \
      --without-expat --without-regex --without-liblzma --without-nanosvg \
      --enable-std_string --enable-std_containers_compat --enable-std_iostreams \
      --enable-gui --enable-threads --enable-timer --enable-stopwatch --enable-stdpaths \
      --enable-streams --enable-filesystem --enable-fs_inet \
      --enable-sockets --enable-url --enable-protocol --enable-protocol-http \
      --enable-dynlib --enable-dynamicloader --enable-longlong --enable-file --enable-ffile \
      --enable-textbuf --enable-textfile --enable-datetime --enable-intl --enable-xlocale --enable-log --enable-fontmap \
      --enable-image --enable-gif --enable-pnm --enable-ico_cur --enable-palette \
      --enable-ole --enable-dataobj --enable-clipboard --enable-dnd --enable-metafile \
      --enable-controls --enable-button --enable-bmpbutton --enable-textctrl \
      --enable-combobox --enable-choice --enable-listbox --enable-treectrl \
      --enable-scrollbar --enable-statbmp --enable-stattext --enable-statbox --enable-checkbox \
      --enable-menus --enable-menubar --enable-display --enable-popupwin --enable-tooltips \
      --enable-caret --enable-msgdlg --enable-graphics_ctx --enable-geometry \
      --enable-accel --enable-fontenum --enable-imaglist --enable-arcstream --enable-variant \
      --enable-regkey --enable-config --enable-uxtheme --enable-wxdib --enable-dccache \
      --enable-ownerdrawn --enable-exceptions --enable-cmdline --enable-sysoptions \
      --enable-base64 --enable-printfposparam --enable-uiactionsim --enable-autoidman \
      --enable-webview --enable-webviewie "${wx_edge[@]}" \
      CXXFLAGS="-O2 -g0" CFLAGS="-O2 -g0" >"$WORK/wx-configure.log" 2>&1 ||
      { tail -n 40 "$WORK/wx-configure.log" >&2; exit 1; }
    if ! make -j"$JOBS" >"$WORK/wx-make.log" 2>&1; then
      grep -m 20 -B2 -A8 -E "error|Error" "$WORK/wx-make.log" >&2
      exit 1
    fi
    make -s install >/dev/null
  )
  rm -rf "$bld" "$WORK/wxwidgets3.2"
  rm -f "$PREFIX/bin/WebView2Loader.dll" "$(stamp wxwidgets)" "$(stamp wxwidgets-edge)"
  if [ "$wx_stamp" = wxwidgets-edge ]; then
    mkdir -p "$PREFIX/bin"
    cp "$QUORVIX_WEBVIEW2_SDK/x64/WebView2Loader.dll" "$PREFIX/bin/"
  fi
  touch "$(stamp $wx_stamp)"
  log "wxWidgets built in $(($(date +%s) - began)) s"
fi

log "libraries ready in $PREFIX"
