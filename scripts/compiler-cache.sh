# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the build scripts (ROOT set): LAUNCHER holds the CMake option that puts
# ccache in front of the compiler, where it is installed. Paths are hashed relative to the
# checkout, so every clone on the machine (CI's fresh one too) shares one cache and a
# rebuild of unchanged sources costs a look-up instead of a compile.
# shellcheck disable=SC2034  # LAUNCHER is for the script that sources this one
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
  # The debug information names the folder it was built in; a clone elsewhere may reuse
  # an object built in another folder all the same.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
fi
