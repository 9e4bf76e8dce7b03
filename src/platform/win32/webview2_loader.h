// Microsoft's WebView2 loader, carried inside Fernwalk.exe. The program must stay one file (the
// updater replaces exactly one), and the loader's static library is built for Microsoft's own
// compiler, so the loader DLL travels as a resource of the program: it is written to the
// user's own data folder when the copy there is missing or differs, its bytes are checked
// against the resource while a handle keeps writers out, and only then is it loaded, by its
// full path. A DLL that someone put in its place is replaced, never loaded.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include <WebView2.h>

namespace fernwalk {

// The resource that holds the loader (RCDATA), as webview2_loader.rc.in numbers it.
inline constexpr int webview2_loader_resource = 201;

// CreateCoreWebView2EnvironmentWithOptions.
using CreateWebView2Environment = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The loader's bytes in this program's resources; empty when the program carries none.
std::string_view embedded_webview2_loader();

// The loader's file name in the data folder; the SDK version is part of it, so a program with
// another loader never has to replace a copy that a running older program holds loaded.
std::string webview2_loader_file_name();

// Makes the file at `path` (a full path) hold exactly `bytes`, writing it when it is missing or
// differs, then loads it by that path while a handle that refuses writers shows it still holds
// them. Null, with `error` set, for a relative path, or when the file cannot be written,
// changed under us or does not load.
HMODULE load_checked_library(const std::string& path, std::string_view bytes, std::string& error);

// The loader's environment function: the embedded loader placed in `folder` (which must
// exist) and loaded as above; loaders of other SDK versions there are deleted. The loader stays
// loaded for the rest of the process; later calls return the same function. Null, with `error`
// set, on failure.
CreateWebView2Environment load_webview2_loader(const std::string& folder, std::string& error);

}  // namespace fernwalk
