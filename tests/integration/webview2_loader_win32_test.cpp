// Fernwalk.exe is the one file a player has: it must carry the WebView2 loader itself.
#include "platform/win32/webview2_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/utf16.h"

namespace fernwalk {
namespace {

TEST(WebView2Loader, TheProgramCarriesTheLoaderItUses) {
  const std::u16string program = utf8_to_wide(FERNWALK_PROGRAM, InvalidUnicode::Replace);
  HMODULE image = LoadLibraryExW(reinterpret_cast<const wchar_t*>(program.c_str()), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr) << FERNWALK_PROGRAM;
  HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(webview2_loader_resource),
                              MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  ASSERT_NE(found, nullptr);
  HGLOBAL loaded = LoadResource(image, found);
  ASSERT_NE(loaded, nullptr);
  const std::string_view carried(static_cast<const char*>(LockResource(loaded)),
                                 SizeofResource(image, found));
  // The same SDK's loader as the one this test carries, and a program image.
  EXPECT_TRUE(carried == embedded_webview2_loader());
  EXPECT_EQ(carried.substr(0, 2), "MZ");
  FreeLibrary(image);
}

}  // namespace
}  // namespace fernwalk
