#include "platform/gtk/x11_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "unit/platform_gtk/gtk_test_support.h"

// Last: Xlib's macros (None, Status) would clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fernwalk {
namespace {

using namespace std::chrono_literals;
using testing::run_for;
using testing::run_until;

// Another client of the same display: it holds grabs of its own and sends synthetic input
// through XTest, which the server treats like the user's.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Display* get() const { return display_; }
  KeyCode code(KeySym keysym) const { return XKeysymToKeycode(display_, keysym); }
  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(display_, code(keysym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  void tap(KeySym keysym) {
    key(keysym, true);
    key(keysym, false);
  }
  void button(unsigned button, bool down) {
    XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
    XSync(display_, False);
  }

 private:
  Display* display_;
};

TEST(X11Keys, TheTableMapsEveryKindOfVirtualKey) {
  struct Case {
    std::uint32_t virtual_key;
    std::uint32_t keysym;
  };
  const Case cases[] = {
      {0x78, XK_F9},
      {0x70, XK_F1},
      {0x87, XK_F24},
      {0x41, XK_a},
      {0x5A, XK_z},
      {0x30, XK_0},
      {0x39, XK_9},
      {0x60, XK_KP_0},
      {0x1B, XK_Escape},
      {0x20, XK_space},
      {0xA1, XK_Shift_R},
      {0xC0, XK_grave},
      {0xDE, XK_apostrophe},
      {0x05, 0} /* a mouse button */,
      {0x07, 0} /* unassigned */,
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keysym_of_virtual_key(c.virtual_key), c.keysym) << c.virtual_key;
  }
  EXPECT_EQ(button_of_virtual_key(0x01), 1u);
  EXPECT_EQ(button_of_virtual_key(0x02), 3u);
  EXPECT_EQ(button_of_virtual_key(0x04), 2u);
  EXPECT_EQ(button_of_virtual_key(0x05), 8u);
  EXPECT_EQ(button_of_virtual_key(0x06), 9u);
  EXPECT_EQ(button_of_virtual_key(0x41), 0u);
}

TEST(X11Keys, AHotKeyFiresOncePerPressWhateverTheLockKeysAndOnlyWithItsModifiers) {
  FERNWALK_REQUIRE_DISPLAY();
  std::vector<std::uint32_t> pressed;
  X11HotKeys keys([&](std::uint32_t id) { pressed.push_back(id); });
  std::uint32_t error = 99;
  ASSERT_TRUE(keys.add(40, 0x78, hot_key_no_repeat, error));
  ASSERT_TRUE(keys.add(42, 0x78, hot_key_control | hot_key_no_repeat, error));
  EXPECT_EQ(error, 0u);
  OtherClient user;
  user.tap(XK_F9);
  ASSERT_TRUE(run_until([&] { return pressed.size() == 1; }));
  // Held down, the key repeats; a no-repeat hot key fires once.
  user.key(XK_F9, true);
  user.key(XK_F9, true);
  user.key(XK_F9, true);
  user.key(XK_F9, false);
  user.key(XK_Control_L, true);
  user.tap(XK_F9);
  user.key(XK_Control_L, false);
  // With Caps Lock and Num Lock on the key is the same hot key.
  user.tap(XK_Caps_Lock);
  user.tap(XK_Num_Lock);
  user.tap(XK_F9);
  user.tap(XK_Caps_Lock);
  user.tap(XK_Num_Lock);
  // Shift + F9 was not asked for.
  user.key(XK_Shift_L, true);
  user.tap(XK_F9);
  user.key(XK_Shift_L, false);
  ASSERT_TRUE(run_until([&] { return pressed.size() == 4; }));
  run_for(100ms);
  EXPECT_EQ(pressed, (std::vector<std::uint32_t>{40, 40, 42, 40}));

  keys.remove(40);
  user.tap(XK_F9);
  run_for(100ms);
  EXPECT_EQ(pressed.size(), 4u);
}

TEST(X11Keys, AKeyAnotherClientHoldsIsRefusedWithBadAccessAndFreeOnceReleased) {
  FERNWALK_REQUIRE_DISPLAY();
  OtherClient other;
  const Window root = DefaultRootWindow(other.get());
  // The other client holds F8 with Num Lock only: one of our four variants is enough to fail.
  XGrabKey(other.get(), other.code(XK_F8), Mod2Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(other.get(), False);

  std::vector<std::uint32_t> pressed;
  X11HotKeys keys([&](std::uint32_t id) { pressed.push_back(id); });
  std::uint32_t error = 0;
  EXPECT_FALSE(keys.add(40, 0x77, 0, error));
  EXPECT_EQ(error, 10u);  // BadAccess
  // A key the table does not know fails without an X error.
  EXPECT_FALSE(keys.add(41, 0x07, 0, error));
  EXPECT_EQ(error, 0u);

  XUngrabKey(other.get(), other.code(XK_F8), Mod2Mask, root);
  XSync(other.get(), False);
  ASSERT_TRUE(keys.add(40, 0x77, 0, error));
  // Our failed attempt released nothing of the other client's, and our grab now keeps it out.
  other.tap(XK_F8);
  ASSERT_TRUE(run_until([&] { return pressed.size() == 1; }));
}

TEST(X11KeyState, KeysAndMouseButtonsReadDownWhileHeldFromAnyThread) {
  FERNWALK_REQUIRE_DISPLAY();
  std::unique_ptr<X11KeyState> state = X11KeyState::open(nullptr);
  ASSERT_NE(state, nullptr);
  OtherClient user;
  struct Case {
    std::int32_t virtual_key;
    KeySym keysym;  // NoSymbol: a mouse button
    unsigned button;
  };
  const Case cases[] = {
      {0x41, XK_a, 0},
      {0x78, XK_F9, 0},
      {0x10, XK_Shift_R, 0} /* either side */,
      {0xA0, XK_Shift_L, 0},
      {0x01, NoSymbol, 1},
      {0x02, NoSymbol, 3},
      {0x05, NoSymbol, 8} /* the first extra button: beyond the core protocol's masks */,
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(state->is_down(c.virtual_key)) << c.virtual_key;
    if (c.keysym != NoSymbol) {
      user.key(c.keysym, true);
    } else {
      user.button(c.button, true);
    }
    bool down = false;
    std::thread reader([&] { down = state->is_down(c.virtual_key); });
    reader.join();
    EXPECT_TRUE(down) << c.virtual_key;
    if (c.keysym != NoSymbol) {
      user.key(c.keysym, false);
    } else {
      user.button(c.button, false);
    }
    EXPECT_FALSE(state->is_down(c.virtual_key)) << c.virtual_key;
  }
  EXPECT_FALSE(state->is_down(0));
  EXPECT_FALSE(state->is_down(256));
}

}  // namespace
}  // namespace fernwalk
