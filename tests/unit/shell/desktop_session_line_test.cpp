/*
 * Checks the one-line description built from a DesktopSession by comparing the whole text, so a
 * change in wording, order or punctuation fails a row.
 */
#include "shell/desktop_session_line.h"

#include <gtest/gtest.h>

namespace fernwalk {
namespace {

TEST(DesktopSessionLine, SaysTheKindOfSessionTheDesktopAndWhatTheDisplayLacks) {
  // Both extensions are present, so their loss texts must not show up in the expected line; only a
  // missing one prints its text in brackets, as X-Resource does in the last row.
  const std::vector<DesktopSession::Extension> all_there{
      {"XInputExtension", true, "push-to-talk cannot read mouse buttons"},
      {"X-Resource", true, "by class only"}};
  struct Case {
    const char* name;
    DesktopSession session;
    const char* line;
  };
  // A session type that is set wins over the Wayland flag: "x11" with true still gives X11. With
  // an empty type the flag decides, true giving Wayland and false X11. An empty desktop name or
  // extension list drops its part, while an empty window manager is stated.
  const Case cases[] = {
      {"GNOME on Wayland",
       {"wayland", true, "GNOME", "GNOME Shell", all_there},
       "Desktop: Wayland, this program's windows through XWayland, desktop GNOME, window manager "
       "GNOME Shell; display extensions: XInputExtension yes, X-Resource yes"},
      {"no session type, a Wayland display",
       {"", true, "", "Weston WM", {}},
       "Desktop: Wayland, this program's windows through XWayland, window manager Weston WM"},
      {"X11 says so, beside a stray WAYLAND_DISPLAY",
       {"x11", true, "KDE", "KWin", {}},
       "Desktop: X11, desktop KDE, window manager KWin"},
      {"nothing set: X11 without a window manager",
       {"", false, "", "", {}},
       "Desktop: X11, no window manager named"},
      {"another session type",
       {"tty", false, "", "", {}},
       "Desktop: session type tty, no window manager named"},
      {"a missing extension says what is lost",
       {"x11",
        false,
        "",
        "Openbox",
        {{"X-Resource", false, "by class only"}, {"SHAPE", true, "x"}}},
       "Desktop: X11, window manager Openbox; display extensions: X-Resource no (by class only), "
       "SHAPE yes"},
  };
  // EXPECT rather than ASSERT lets the later rows run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(desktop_session_line(c.session), c.line) << c.name;
}

}  // namespace
}  // namespace fernwalk
