// Fernwalk.exe carries its icon, manifest and version resource. A running copy learns another
// copy's version from that resource, so it must follow the build's version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "bridge/app_state.h"
#include "foundation/build_config.h"
#include "foundation/files.h"
#include "foundation/program_info.h"
#include "foundation/utf16.h"
#include "platform/win32/win32_single_instance.h"

namespace fernwalk {
namespace {

std::wstring program_path() {
  const std::u16string wide = utf8_to_wide(FERNWALK_PROGRAM, InvalidUnicode::Replace);
  // wchar_t and char16_t are distinct types even where both have 16 bits, so the text is copied
  // unit by unit.
  return std::wstring(wide.begin(), wide.end());
}

// The program's resources, without running it.
class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data, the file is mapped without running its code or loading the libraries it
    // imports.
    module_ = LoadLibraryExW(program_path().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << FERNWALK_PROGRAM;
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp failed, and then there is no module to free.
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // A failure at any step gives an empty string, so a missing resource shows up as a failed search
  // in the test that asked for it. The bytes are copied, so the result does not depend on the
  // module staying loaded.
  std::string resource_bytes(const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(module_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    // Resource data has no terminating zero to rely on, so the length comes from the resource
    // itself.
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

TEST_F(ProgramResources, IconOneHundredOneLoadsAtSmallAndLargeSizes) {
  for (const int size : {16, 32}) {
    // LoadImageW may scale the nearest image, so this shows that the icon loads at both sizes, not
    // that it holds an image of each. Without LR_SHARED the handle is the caller's to destroy.
    HANDLE icon = LoadImageW(module_, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0);
    EXPECT_NE(icon, nullptr) << size;
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST_F(ProgramResources, ManifestIsEmbeddedForTheProcess) {
  // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for the manifest of a program it
  // starts. The searches below compare bytes, so they need the manifest stored in a single-byte
  // encoding or UTF-8.
  const std::string manifest = resource_bytes(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  EXPECT_NE(manifest.find("name=\"Fernwalk.Helper\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
}

TEST_F(ProgramResources, VersionResourceCarriesTheBuildsVersion) {
  // GetFileVersionInfoW lives in version.dll, which nothing else of Fernwalk links yet.
  HMODULE version_dll = LoadLibraryW(L"version.dll");
  ASSERT_NE(version_dll, nullptr);
  using SizeFn = DWORD(WINAPI*)(const wchar_t*, DWORD*);
  using InfoFn = BOOL(WINAPI*)(const wchar_t*, DWORD, DWORD, void*);
  using QueryFn = BOOL(WINAPI*)(const void*, const wchar_t*, void**, UINT*);
  // The functions are looked up by name at run time, so the test needs no import library. A name
  // that is not found gives null, which the assertion below catches before any call.
  const auto info_size = reinterpret_cast<SizeFn>(
      reinterpret_cast<void*>(GetProcAddress(version_dll, "GetFileVersionInfoSizeW")));
  const auto info = reinterpret_cast<InfoFn>(
      reinterpret_cast<void*>(GetProcAddress(version_dll, "GetFileVersionInfoW")));
  const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void*>(GetProcAddress(version_dll, "VerQueryValueW")));
  ASSERT_TRUE(info_size != nullptr && info != nullptr && query != nullptr);

  const std::wstring path = program_path();
  DWORD ignored = 0;
  // The size is 0 when the file has no version resource, which leaves the block empty and stops
  // the test at the next line.
  std::string block(info_size(path.c_str(), &ignored), '\0');
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(info(path.c_str(), 0, static_cast<DWORD>(block.size()), block.data()));

  void* value = nullptr;
  UINT length = 0;
  // The path "\\" selects the fixed part of the resource. The pointer returned leads into block,
  // so block must outlive it and the pointer is not freed.
  ASSERT_TRUE(query(block.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionLS));
  // The build's version has three numbers while the resource has four, the last being 0.
  const std::string expected = std::string(build::version) + ".0";
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  // The strings are stored apart from the fixed numbers, so they can differ from them and are
  // checked separately. 040904B0 names the table for US English in Unicode; strings under another
  // language would not be found.
  const struct {
    const wchar_t* key;
    std::string text;
  } strings[] = {
      {L"\\StringFileInfo\\040904B0\\FileDescription", "Fernwalk"},
      {L"\\StringFileInfo\\040904B0\\ProductName", "Fernwalk"},
      {L"\\StringFileInfo\\040904B0\\FileVersion", expected},
      {L"\\StringFileInfo\\040904B0\\ProductVersion", expected},
  };
  for (const auto& s : strings) {
    ASSERT_TRUE(query(block.data(), s.key, &value, &length)) << s.text;
    // The values are zero-terminated UTF-16, converted here to compare with the UTF-8 text.
    const auto* text = static_cast<const char16_t*>(value);
    EXPECT_EQ(wide_to_utf8(text, InvalidUnicode::Replace), s.text);
  }
  FreeLibrary(version_dll);
}

// What a later copy reads from this program to decide whether it may take over; a file without
// a version resource counts as unknown.
TEST(RunningCopyVersion, IsTheBuildsVersionCodeAndZeroForAFileWithoutOne) {
  EXPECT_EQ(file_version_code(program_path()), version_code);
  // This file exists but has no version resource, and the next path does not exist at all. Both
  // give 0, so a caller cannot tell the two cases apart.
  EXPECT_EQ(file_version_code(L"C:\\windows\\win.ini"), 0);
  EXPECT_EQ(file_version_code(L"C:\\no such folder\\Fernwalk.exe"), 0);
}

}  // namespace
}  // namespace fernwalk
