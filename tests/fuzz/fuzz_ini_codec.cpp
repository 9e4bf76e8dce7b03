// Engine.ini's bytes through the text model's decoder and encoder: whatever a file holds, it
// comes back byte for byte (but for an odd final byte of UTF-16, which is not text), and any
// text, however broken, encodes without harm.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gameconfig/ini_document.h"

extern "C" const char* const* fernwalk_fuzz_seeds() {
  static const char* const seeds[] = {
      "[Core.Log]\r\nLogNetPlayerMovement=VeryVerbose\r\n",
      "\xEF\xBB\xBF[Core.Log]\nLogPlayerController=Verbose",
      "\xFF\xFE[",  // seeds are C strings, so UTF-16 text (full of NULs) only starts here
      "\xFF\xFE\x41\xDC\x42\xD8\x43",  // unpaired surrogates and an odd final byte
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xC3\xF8",
      nullptr};
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fernwalk;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  IniEncoding encoding = IniEncoding::Plain;
  const std::string text = decode_ini_bytes(bytes, encoding);
  std::string_view expected = bytes;
  if (encoding == IniEncoding::Utf16LeBom && size % 2 == 1) expected.remove_suffix(1);
  if (encode_ini_text(text, encoding) != expected) {
    std::fprintf(stderr, "decode then encode changed the bytes\n");
    std::abort();
  }

  // The same bytes taken as text: every encoding writes them, and what UTF-16 makes of them
  // is stable from then on.
  for (const IniEncoding as : {IniEncoding::Plain, IniEncoding::Utf8Bom, IniEncoding::Utf16LeBom}) {
    const std::string written = encode_ini_text(bytes, as);
    IniEncoding read_as = IniEncoding::Plain;
    const std::string read = decode_ini_bytes(written, read_as);
    if (as != IniEncoding::Plain && (read_as != as || encode_ini_text(read, as) != written)) {
      std::fprintf(stderr, "text written with a byte-order mark did not read back the same\n");
      std::abort();
    }
    if (as == IniEncoding::Utf8Bom && read != bytes) {
      std::fprintf(stderr, "UTF-8 with byte-order mark changed the text\n");
      std::abort();
    }
  }
  return 0;
}
