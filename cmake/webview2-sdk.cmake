# The WebView2 SDK's headers for the Windows build. scripts/fetch-webview2-sdk.sh
# downloads the pinned package (NuGet: Microsoft.Web.WebView2) into
# build/webview2-sdk; only build/native/include/WebView2.h is used, and no
# library of the package is linked. Defines the interface target
# tessaly_webview2_sdk and sets TESSALY_HAVE_WEBVIEW2_SDK.

# The one pinned version; the fetch script reads it from here.
set(TESSALY_WEBVIEW2_SDK_VERSION 1.0.4314.35)

find_path(TESSALY_WEBVIEW2_INCLUDE_DIR WebView2.h
  PATHS "${PROJECT_SOURCE_DIR}/build/webview2-sdk/packages/microsoft.web.webview2/${TESSALY_WEBVIEW2_SDK_VERSION}/build/native/include"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "Folder holding WebView2.h (Microsoft.Web.WebView2 ${TESSALY_WEBVIEW2_SDK_VERSION}: build/native/include)")

if(TESSALY_WEBVIEW2_INCLUDE_DIR AND EXISTS "${TESSALY_WEBVIEW2_INCLUDE_DIR}/WebView2.h")
  set(TESSALY_HAVE_WEBVIEW2_SDK TRUE)
  add_library(tessaly_webview2_sdk INTERFACE)
  # A system include: the COM interfaces there have virtual functions and no
  # virtual destructor by design, which our warning set would flag.
  target_include_directories(tessaly_webview2_sdk SYSTEM INTERFACE
    "${PROJECT_SOURCE_DIR}/src/shell/win32/sdk-compat"
    "${TESSALY_WEBVIEW2_INCLUDE_DIR}")
  message(STATUS "WebView2 SDK: ${TESSALY_WEBVIEW2_INCLUDE_DIR}")
else()
  set(TESSALY_HAVE_WEBVIEW2_SDK FALSE)
  message(WARNING
    "WebView2 SDK ${TESSALY_WEBVIEW2_SDK_VERSION} not found: the Windows app, its web view "
    "loader and their tests are skipped. Install the .NET SDK (the `dotnet` command) and run "
    "scripts/fetch-webview2-sdk.sh, or set TESSALY_WEBVIEW2_INCLUDE_DIR to the folder holding WebView2.h.")
endif()
