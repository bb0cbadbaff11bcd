#!/usr/bin/env bash
# The libraries of the Windows build, cross-compiled from Debian's own source
# packages (Tcl, Tk, pugixml, libdeflate) with the MinGW-w64 compiler, into a
# cache folder outside the clone named after their versions, so that a second
# build on the same machine skips them.
#
# The sources are fetched with `apt-get source` through a private sources list
# and private state and cache folders: the entries are the machine's own apt
# sources (same addresses, suites and components) with the type deb-src, and
# the machine's apt configuration is left as it is.
#
# Sourced by build-windows.sh and test-windows.sh; sets TV_WIN_DEPS to the
# folder holding include/, lib/ and bin/ of the built libraries.
set -euo pipefail

tv_win_cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/tallyvine-win"
tv_win_host=x86_64-w64-mingw32
tv_win_source_packages=(tcl8.6 tk8.6 pugixml libdeflate)

# Writes one-line deb-src entries for every enabled deb entry of the
# machine's apt sources (sources.list, *.list and deb822 *.sources).
tv_win_derive_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI SUITE COMPONENT...
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+\[[^]]*\])?[[:space:]]+(.*)$/deb-src\1 \2/p' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^|[[:space:]])deb($|[[:space:]])/ && enabled != "no" && uris != "" && suites != "") {
          n = split(uris, u, /[[:space:]]+/); m = split(suites, s, /[[:space:]]+/)
          opt = signedby != "" ? " [signed-by=" signedby "]" : ""
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            if (u[i] != "" && s[j] != "") print "deb-src" opt " " u[i] " " s[j] " " comps
        }
        types = uris = suites = comps = signedby = enabled = ""
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      {
        key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^[[:space:]]+/, "")
        if (key == "types") types = $0
        else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0
        else if (key == "components") comps = $0
        else if (key == "signed-by") signedby = $0
        else if (key == "enabled") enabled = tolower($0)
      }
      END { flush() }' "$f"
  done
}

tv_win_fetch_sources() {
  local work="$1"
  local apt="$work/apt"
  mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial"
  tv_win_derive_sources >"$apt/sources.list"
  if [ ! -s "$apt/sources.list" ]; then
    echo "no deb entries found in the machine's apt sources" >&2
    return 1
  fi
  TV_APT=(-o Dir::Etc::SourceList="$apt/sources.list"
          -o Dir::Etc::SourceParts="$apt/sources.list.d"
          -o Dir::State="$apt/state"
          -o Dir::State::status=/var/lib/dpkg/status
          -o Dir::Cache="$apt/cache"
          -o APT::Sandbox::User=root)
  # A source without deb-src lists (a third party's) only warns.
  apt-get "${TV_APT[@]}" -q update || true
}

# The version apt would fetch of a source package.
tv_win_source_version() {
  apt-cache "${TV_APT[@]}" showsrc --only-source "$1" 2>/dev/null \
    | sed -n 's/^Version: //p' | sort -V | tail -1
}

tv_win_build_deps() {
  local jobs="${1:-2}"
  local work="$tv_win_cache_root/work"
  mkdir -p "$work"
  tv_win_fetch_sources "$work"
  local key="" p v
  declare -A versions=()
  for p in "${tv_win_source_packages[@]}"; do
    v=$(tv_win_source_version "$p")
    if [ -z "$v" ]; then
      echo "no source package $p in the machine's apt sources" >&2
      return 1
    fi
    versions[$p]="$v"
    key+="${p}_${v}-"
  done
  key+="gcc$($tv_win_host-g++-posix -dumpfullversion)"
  key="${key//[:~+]/_}"
  TV_WIN_DEPS="$tv_win_cache_root/$key"
  if [ -f "$TV_WIN_DEPS/.complete" ]; then
    echo "== Windows libraries from the cache: $TV_WIN_DEPS"
    return 0
  fi
  echo "== building the Windows libraries into $TV_WIN_DEPS"
  local t0=$SECONDS
  # Each library once: a build stopped half-way goes on from the next one.
  mkdir -p "$TV_WIN_DEPS"/{bin,lib,include,licences} "$work/src"
  for p in "${tv_win_source_packages[@]}"; do
    [ -f "$TV_WIN_DEPS/.source-$p" ] && continue
    rm -rf "$work/src/${p}"-* "$work/src/${p}"_*
    (cd "$work/src" && apt-get "${TV_APT[@]}" source -q "$p=${versions[$p]}" >"$work/source-$p.log")
    touch "$TV_WIN_DEPS/.source-$p"
  done
  local prefix="$TV_WIN_DEPS"
  local tcl tk pug def
  tcl=$(find "$work/src" -maxdepth 1 -type d -name 'tcl8.6-*' | head -1)
  tk=$(find "$work/src" -maxdepth 1 -type d -name 'tk8.6-*' | head -1)
  pug=$(find "$work/src" -maxdepth 1 -type d -name 'pugixml-*' | head -1)
  def=$(find "$work/src" -maxdepth 1 -type d -name 'libdeflate-*' | head -1)

  local CC="$tv_win_host-gcc-posix" CXX="$tv_win_host-g++-posix"
  # The small libraries first, static.
  local tc="$work/toolchain.cmake"
  tv_win_write_toolchain "$tc"
  [ -f "$prefix/.built-pugixml" ] || {
  cmake -S "$pug" -B "$work/pugixml-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$tc" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DPUGIXML_BUILD_TESTS=OFF >"$work/pugixml.log"
  cmake --build "$work/pugixml-build" -j"$jobs" >>"$work/pugixml.log"
  cmake --install "$work/pugixml-build" >>"$work/pugixml.log"
  cp "$pug/LICENSE.md" "$prefix/licences/pugixml.txt"
  touch "$prefix/.built-pugixml"
  }
  # libdeflate (its own makefile builds a DLL): the static library by hand.
  [ -f "$prefix/.built-libdeflate" ] || {
    local obj="$work/libdeflate-build" c o
    rm -rf "$obj"
    mkdir -p "$obj" "$prefix/lib/pkgconfig"
    for c in "$def"/lib/*.c "$def"/lib/x86/*.c; do
      o="$obj/$(basename "$(dirname "$c")")_$(basename "$c" .c).o"
      "$CC" -O2 -fomit-frame-pointer -std=c99 -I"$def" -c "$c" -o "$o"
    done
    "$tv_win_host-ar" rcs "$prefix/lib/libdeflate.a" "$obj"/*.o
    cp "$def/libdeflate.h" "$prefix/include/"
    printf '%s\n' "prefix=$prefix" 'libdir=${prefix}/lib' 'includedir=${prefix}/include' '' \
      'Name: libdeflate' 'Description: Fast implementation of DEFLATE, zlib, and gzip' \
      "Version: ${versions[libdeflate]%%-*}" 'Libs: -L${libdir} -ldeflate' 'Cflags: -I${includedir}' \
      >"$prefix/lib/pkgconfig/libdeflate.pc"
    cp "$def/COPYING" "$prefix/licences/libdeflate.txt"
    touch "$prefix/.built-libdeflate"
  }
  # Tcl. Its Windows makefile links a zlib DLL it carries prebuilt; Debian's
  # source has none, so zlib's sources (which it does carry) go into the DLL.
  [ -f "$prefix/.built-tcl" ] || (
    cd "$tcl/win"
    CC="$CC" RC="$tv_win_host-windres" ./configure --host=$tv_win_host --build="$(gcc -dumpmachine)" \
      --prefix="$prefix" --enable-64bit --enable-threads >"$work/tcl-configure.log"
    sed -i -e 's|\${ZLIB_DIR_NATIVE}/win64/libz.dll.a||' \
      -e 's|^\(SHARED_LIBRARIES[^=]*=.*\)\${ZLIB_DLL_FILE}|\1|' \
      -e 's|^\(TCL_OBJS[^=]*=.*\)$|\1 ${ZLIB_OBJS}|' Makefile
    make -j"$jobs" ZLIB_DLL_FILE= binaries libraries >"$work/tcl-make.log" 2>&1 \
      || { tail -30 "$work/tcl-make.log"; exit 1; }
    make ZLIB_DLL_FILE= install-binaries install-libraries \
      >"$work/tcl-install.log" 2>&1 || { tail -30 "$work/tcl-install.log"; exit 1; }
    touch "$prefix/.built-tcl"
  )
  cp "$tcl/license.terms" "$prefix/licences/tcl.txt"
  [ -f "$prefix/.built-tk" ] || (
    cd "$tk/win"
    CC="$CC" RC="$tv_win_host-windres" ./configure --host=$tv_win_host --build="$(gcc -dumpmachine)" \
      --prefix="$prefix" --enable-64bit --enable-threads --enable-shared \
      --with-tcl="$tcl/win" >"$work/tk-configure.log"
    make -j"$jobs" binaries libraries >"$work/tk-make.log" 2>&1 || { tail -30 "$work/tk-make.log"; exit 1; }
    make install-binaries install-libraries >"$work/tk-install.log" 2>&1 \
      || { tail -30 "$work/tk-install.log"; exit 1; }
    touch "$prefix/.built-tk"
  )
  cp "$tk/license.terms" "$prefix/licences/tk.txt"
  {
    for p in "${tv_win_source_packages[@]}"; do echo "$p ${versions[$p]}"; done
  } >"$prefix/versions.txt"
  touch "$prefix/.complete"
  echo "== Windows libraries built in $((SECONDS - t0)) s"
}

# A CMake toolchain file for the libraries (the project has its own under cmake/).
tv_win_write_toolchain() {
  cat >"$1" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $tv_win_host-gcc-posix)
set(CMAKE_CXX_COMPILER $tv_win_host-g++-posix)
set(CMAKE_RC_COMPILER $tv_win_host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$tv_win_host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
}
