#!/usr/bin/env bash
# Fetches the WebView2 SDK (NuGet package Microsoft.Web.WebView2, one pinned
# version) into build/webview2-sdk/<version>/ and prints the folder that holds
# WebView2.h. Only its headers are used; nothing of it is committed.
# Idempotent: returns at once when the header is already there.
# Exit status 2 when dotnet is missing, 1 on any other failure.
set -euo pipefail
cd "$(dirname "$0")/.."

# The pinned version lives in cmake/webview2-sdk.cmake, which finds the result.
version=$(sed -n 's/^set(TESSALY_WEBVIEW2_SDK_VERSION \([0-9.]*\))$/\1/p' cmake/webview2-sdk.cmake)
if [ -z "$version" ]; then
  echo "fetch-webview2-sdk: no pinned version in cmake/webview2-sdk.cmake" >&2
  exit 1
fi
root="$PWD/build/webview2-sdk"
package_dir="$root/packages/microsoft.web.webview2/$version"
include_dir="$package_dir/build/native/include"

if [ -f "$include_dir/WebView2.h" ]; then
  echo "$include_dir"
  exit 0
fi

if ! command -v dotnet >/dev/null 2>&1; then
  echo "fetch-webview2-sdk: dotnet not found; install the .NET SDK (the dotnet command) to build the Windows app; the rest builds without it" >&2
  exit 2
fi

# A throwaway project whose only job is to download the package: a
# PackageDownload item restores exactly that package, with no dependencies
# and no build.
project="$root/fetch-project"
mkdir -p "$project"
cat >"$project/fetch.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageDownload Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT

export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
# A registry that does not answer for a moment is asked again, a few times.
restored=false
for attempt in 1 2 3; do
  if dotnet restore "$project/fetch.csproj" --packages "$root/packages" >"$root/restore.log" 2>&1; then
    restored=true
    break
  fi
  echo "fetch-webview2-sdk: dotnet restore failed (attempt $attempt of 3)" >&2
  [ "$attempt" = 3 ] || sleep $((attempt * 10))
done
if [ "$restored" != true ]; then
  echo "fetch-webview2-sdk: dotnet restore failed; see $root/restore.log" >&2
  exit 1
fi
if [ ! -f "$include_dir/WebView2.h" ]; then
  echo "fetch-webview2-sdk: the package has no build/native/include/WebView2.h" >&2
  exit 1
fi
echo "$include_dir"
