#!/usr/bin/env bash
# Installs the Debian packages Fernwalk's build and tests need, only when some are missing.
# The windows group also fetches Microsoft's WebView2 SDK (see fetch_webview2_sdk below).
# Usage: scripts/deps.sh [group...]   groups: base (always), fuzz, windows, mutter, compositors
# Idempotent and silent when everything is already there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

declare -A groups=(
  [base]="cmake make g++ pkg-config python3 openssl locales clang-format libgtest-dev libgmock-dev libcurl4-openssl-dev libssl-dev libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxres-dev libxi-dev libxext-dev libxtst-dev xvfb xauth openbox xdotool x11-utils imagemagick dbus-daemon desktop-file-utils appstream lintian libglib2.0-bin python3-gi nodejs"
  [fuzz]="clang libclang-rt-14-dev"
  # The overlay session on Wayland compositors (tools/overlay-session.py --compositor): GNOME's,
  # which the default test run includes, and all three.
  [mutter]="mutter xwayland"
  [compositors]="mutter xwayland weston kwin-wayland"
  [windows]="g++-mingw-w64-x86-64 mingw-w64-tools wine64"
)

wanted="${groups[base]}"
for group in "$@"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "deps.sh: unknown group '$group'" >&2; exit 2; }
  wanted="$wanted ${groups[$group]}"
done

# Tests check that number formatting ignores the process locale; they need a locale whose
# decimal separator is a comma.
ensure_test_locale() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  command -v localedef >/dev/null || return 0
  echo "deps.sh: generating the de_DE.UTF-8 locale" >&2
  ${sudo} localedef -i de_DE -f UTF-8 de_DE.UTF-8 >&2 || true
}

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

install_debian_packages() {
  local missing=() package status
  for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
  done
  [[ ${#missing[@]} -gt 0 ]] || return 0
  echo "deps.sh: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq >&2
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The Windows build compiles against Microsoft's WebView2 SDK, the NuGet package
# Microsoft.Web.WebView2. It is a dependency, never committed: this fetches the version pinned in
# cmake/webview2-sdk.txt with the machine's dotnet client from its configured package source,
# checks the package file against the pinned SHA-512 and unpacks it into
# build/deps/Microsoft.Web.WebView2.VERSION/, where cmake/webview2.cmake looks for it.
fetch_webview2_sdk() {
  local pin="$root/cmake/webview2-sdk.txt" version sha512
  version=$(awk '$1 == "version" { print $2 }' "$pin")
  sha512=$(awk '$1 == "sha512" { print $2 }' "$pin")
  [[ -n "$version" && -n "$sha512" ]] || { echo "deps.sh: $pin names no version and sha512" >&2; return 1; }
  local deps="$root/build/deps"
  local sdk="$deps/Microsoft.Web.WebView2.$version"
  # The stamp is written last, so a folder with the right stamp is complete.
  [[ "$(cat "$sdk/.sha512" 2>/dev/null)" == "$sha512" ]] && return 0

  mkdir -p "$deps"
  # One fetch at a time (test.sh and run.sh may start together); the second one finds it done.
  exec 9>"$deps/.lock"
  flock 9
  [[ "$(cat "$sdk/.sha512" 2>/dev/null)" == "$sha512" ]] && return 0

  if ! command -v dotnet >/dev/null 2>&1; then
    echo "deps.sh: cannot fetch the WebView2 SDK (NuGet package Microsoft.Web.WebView2 $version):" \
      "the .NET SDK's 'dotnet' command is not on PATH. Install the .NET SDK, then run" \
      "scripts/deps.sh windows again." >&2
    return 1
  fi
  echo "deps.sh: fetching the WebView2 SDK $version (NuGet package Microsoft.Web.WebView2)" >&2

  # A restore project that only downloads the package: no code, no framework references. Its
  # package folder and HTTP cache stay inside build/deps, so nothing outside the tree changes.
  local work="$deps/webview2"
  rm -rf "$work"
  mkdir -p "$work"
  cat >"$work/webview2.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
    <DisableImplicitFrameworkReferences>true</DisableImplicitFrameworkReferences>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
EOF
  if ! (cd "$work" &&
        DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
        DOTNET_CLI_USE_MSBUILD_SERVER=0 MSBUILDDISABLENODEREUSE=1 \
        NUGET_HTTP_CACHE_PATH="$work/http-cache" \
        dotnet restore webview2.csproj --packages "$work/packages" >"$work/restore.log" 2>&1); then
    echo "deps.sh: dotnet could not fetch the NuGet package Microsoft.Web.WebView2 $version" \
      "from the machine's package source (dotnet nuget list source):" >&2
    grep -iE 'error|warn' "$work/restore.log" >&2 || cat "$work/restore.log" >&2
    return 1
  fi
  local nupkg="$work/packages/microsoft.web.webview2/$version/microsoft.web.webview2.$version.nupkg"
  if [[ ! -f "$nupkg" ]]; then
    echo "deps.sh: dotnet restore finished but left no $nupkg" >&2
    return 1
  fi
  local actual
  actual=$(sha512sum "$nupkg" | cut -d' ' -f1)
  if [[ "$actual" != "$sha512" ]]; then
    echo "deps.sh: the fetched Microsoft.Web.WebView2 $version is not the pinned package:" \
      "SHA-512 $actual, expected $sha512 (cmake/webview2-sdk.txt); nothing was unpacked" >&2
    return 1
  fi
  # Unpacked from the checked file itself, beside the final folder, then moved into place.
  rm -rf "$sdk" "$sdk.partial"
  mkdir -p "$sdk.partial"
  (cd "$sdk.partial" && cmake -E tar xf "$nupkg")
  echo "$sha512" >"$sdk.partial/.sha512"
  mv "$sdk.partial" "$sdk"
  rm -rf "$work"
  # Versions pinned before stay behind otherwise.
  local other
  for other in "$deps"/Microsoft.Web.WebView2.*; do
    [[ "$other" == "$sdk" ]] || rm -rf "$other"
  done
}

install_debian_packages
ensure_test_locale
for group in "$@"; do
  if [[ "$group" == windows ]]; then fetch_webview2_sdk; fi
done
