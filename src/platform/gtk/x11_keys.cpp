/*
 * Translates Windows virtual-key codes into X keysyms and pointer buttons, and builds global hot
 * keys and a poll of held keys on that translation. Hot keys are grabbed on the root window
 * through GDK's connection; their events come back through a GDK filter, which matches keycode and
 * modifiers against the grabs kept by id. The key state opens a connection of its own, resolves
 * keycodes once, and then answers each query under a mutex. GDK's default display must exist
 * before a hot-key object is made.
 */
#include "platform/gtk/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <vector>

namespace fernwalk {

namespace {

// The lookup takes the first row whose code matches, so a second row for the same code would never
// be reached.
struct KeyName {
  std::uint32_t virtual_key;
  KeySym keysym;
};

// Everything but letters, digits, F1-F24 and the number pad, which follow in runs below.
constexpr KeyName named_keys[] = {
    {0x08, XK_BackSpace},   {0x09, XK_Tab},          {0x0C, XK_Clear},
    {0x0D, XK_Return},      {0x10, XK_Shift_L},      {0x11, XK_Control_L},
    {0x12, XK_Alt_L},       {0x13, XK_Pause},        {0x14, XK_Caps_Lock},
    {0x1B, XK_Escape},      {0x20, XK_space},        {0x21, XK_Prior},
    {0x22, XK_Next},        {0x23, XK_End},          {0x24, XK_Home},
    {0x25, XK_Left},        {0x26, XK_Up},           {0x27, XK_Right},
    {0x28, XK_Down},        {0x2C, XK_Print},        {0x2D, XK_Insert},
    {0x2E, XK_Delete},      {0x2F, XK_Help},         {0x5B, XK_Super_L},
    {0x5C, XK_Super_R},     {0x5D, XK_Menu},         {0x6A, XK_KP_Multiply},
    {0x6B, XK_KP_Add},      {0x6C, XK_KP_Separator}, {0x6D, XK_KP_Subtract},
    {0x6E, XK_KP_Decimal},  {0x6F, XK_KP_Divide},    {0x90, XK_Num_Lock},
    {0x91, XK_Scroll_Lock}, {0xA0, XK_Shift_L},      {0xA1, XK_Shift_R},
    {0xA2, XK_Control_L},   {0xA3, XK_Control_R},    {0xA4, XK_Alt_L},
    {0xA5, XK_Alt_R},       {0xBA, XK_semicolon},    {0xBB, XK_equal},
    {0xBC, XK_comma},       {0xBD, XK_minus},        {0xBE, XK_period},
    {0xBF, XK_slash},       {0xC0, XK_grave},        {0xDB, XK_bracketleft},
    {0xDC, XK_backslash},   {0xDD, XK_bracketright}, {0xDE, XK_apostrophe},
    {0xE2, XK_less},
};

// The generic modifier codes stand for both sides.
KeySym other_side(std::uint32_t virtual_key) {
  // The left key of these three codes comes from the table above, so only the right one is given
  // here. Codes 0xA0 to 0xA5 already name one side and get NoSymbol.
  switch (virtual_key) {
    case 0x10: return XK_Shift_R;
    case 0x11: return XK_Control_R;
    case 0x12: return XK_Alt_R;
    default: return NoSymbol;
  }
}

// The lock modifiers a grab must not depend on: Caps Lock and whichever modifier Num Lock is.
unsigned find_num_lock_mask(Display* display) {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return Mod2Mask;
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  // The map is eight rows of max_keypermod keycodes: Shift, Lock, Control, then Mod1 to Mod5. Num
  // Lock found in row 4 gives 1 << 4 = 0x10, which is Mod2Mask. Unused slots hold 0, so a keyboard
  // without Num Lock, whose keycode is 0, must skip the loop or it would match them.
  for (int modifier = 0; modifier < 8 && num_lock != 0; ++modifier) {
    for (int k = 0; k < map->max_keypermod; ++k) {
      if (map->modifiermap[modifier * map->max_keypermod + k] == num_lock) mask = 1U << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask != 0 ? mask : Mod2Mask;
}

// Windows' numbering of the modifiers the seam does not name.
constexpr std::uint32_t hot_key_alt = 0x1;
constexpr std::uint32_t hot_key_super = 0x8;

// Alt and Super together give Mod1Mask | Mod4Mask, 0x08 | 0x40 = 0x48. The no-repeat bit is not an
// X modifier; add() keeps it apart in the grab.
unsigned x_modifiers(std::uint32_t modifiers) {
  unsigned mask = 0;
  if ((modifiers & hot_key_alt) != 0) mask |= Mod1Mask;
  if ((modifiers & hot_key_control) != 0) mask |= ControlMask;
  if ((modifiers & hot_key_shift) != 0) mask |= ShiftMask;
  if ((modifiers & hot_key_super) != 0) mask |= Mod4Mask;
  return mask;
}

}  // namespace

std::uint32_t keysym_of_virtual_key(std::uint32_t vk) {
  // Each run relies on both numberings being consecutive: 0x43 gives XK_a + 2 = XK_c, and 0x87
  // gives XK_F1 + 23 = XK_F24.
  if (vk >= 0x30 && vk <= 0x39) return XK_0 + (vk - 0x30);
  if (vk >= 0x41 && vk <= 0x5A) return XK_a + (vk - 0x41);
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  for (const KeyName& key : named_keys) {
    if (key.virtual_key == vk) return static_cast<std::uint32_t>(key.keysym);
  }
  return 0;
}

// X reports wheel steps as buttons 4 to 7, so the extra buttons start at 8. The 0 for other codes
// is what sends is_down() on to the keyboard.
unsigned button_of_virtual_key(std::uint32_t vk) {
  switch (vk) {
    case 0x01: return 1;
    case 0x02: return 3;
    case 0x04: return 2;
    case 0x05: return 8;
    case 0x06: return 9;
    default: return 0;
  }
}

// ---- hot keys -----------------------------------------------------------------------------

struct X11HotKeys::Filter {
  static GdkFilterReturn run(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<X11HotKeys*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const unsigned keycode = event->xkey.keycode;
    // Reduces the event's state to the form a grab stores. Control with Num Lock on Mod2 arrives
    // as 0x04 | 0x10 = 0x14 and becomes 0x04; held mouse buttons, which X reports in the same
    // field, drop out too.
    const unsigned locks = LockMask | self->num_lock_mask_;
    const unsigned state =
        event->xkey.state & ~locks & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    // A release is matched by keycode alone, because the modifiers may have been let go before the
    // key.
    if (event->type == KeyRelease) {
      self->down_.erase(keycode);
      return GDK_FILTER_CONTINUE;
    }
    // insert() reports false when the keycode is already in the set, which means a press with no
    // release since: an auto-repeat.
    const bool repeat = !self->down_.insert(keycode).second;
    for (const auto& [id, grab] : self->grabs_) {
      if (grab.keycode != keycode || grab.modifiers != state) continue;
      // The repeat is still swallowed, so it does not travel on as an ordinary key press.
      if (repeat && grab.no_repeat) return GDK_FILTER_REMOVE;
      // A copy: the handler may add or remove hot keys.
      std::function<void(std::uint32_t)> pressed = self->pressed_;
      const std::uint32_t which = id;
      if (pressed) pressed(which);
      // Returning at once matters: the handler may have erased the entry this loop stands on.
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

X11HotKeys::X11HotKeys(std::function<void(std::uint32_t)> pressed) : pressed_(std::move(pressed)) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  // Needed before the first add(), since the grabs, their release and the filter all build on this
  // one value.
  num_lock_mask_ = find_num_lock_mask(display);
  // Auto-repeat as presses without releases in between, so a held key is told from a new press.
  XkbSetDetectableAutoRepeat(display, True, nullptr);
  gdk_window_add_filter(gdk_get_default_root_window(), Filter::run, this);
}

X11HotKeys::~X11HotKeys() {
  // GDK finds the filter by the same function and data pointer it was added with. Once it is gone,
  // no event can reach this object.
  gdk_window_remove_filter(gdk_get_default_root_window(), Filter::run, this);
  for (const auto& [id, grab] : grabs_) ungrab(grab);
}

void X11HotKeys::ungrab(const Grab& grab) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window root = DefaultRootWindow(display);
  // Must list the same four lock states as add(), or some of the grabs would stay on the server.
  const unsigned locks[] = {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  gdk_x11_display_error_trap_push(gdk_display);
  // Releasing a grab that another client holds does nothing, so this is safe after a failure.
  for (unsigned lock : locks) XUngrabKey(display, grab.keycode, grab.modifiers | lock, root);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

bool X11HotKeys::add(std::uint32_t id, std::uint32_t virtual_key, std::uint32_t modifiers,
                     std::uint32_t& error) {
  // Comes before every check, so a failed add() leaves the id without a hot key, not with its
  // former one.
  remove(id);
  error = 0;
  GdkDisplay* gdk_display = gdk_display_get_default();
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const std::uint32_t keysym = keysym_of_virtual_key(virtual_key);
  if (keysym == 0) return false;
  const KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode == 0) return false;
  Grab grab{keycode, x_modifiers(modifiers), (modifiers & hot_key_no_repeat) != 0};
  const Window root = DefaultRootWindow(display);
  const unsigned locks[] = {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
  gdk_x11_display_error_trap_push(gdk_display);
  // The server compares modifiers exactly, so each lock state needs its own grab. For Control with
  // Num Lock on Mod2 these are 0x04, 0x06, 0x14 and 0x16.
  for (unsigned lock : locks) {
    XGrabKey(display, keycode, grab.modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  }
  // Waits for the server's answer: another client's grab of the same key is a BadAccess.
  const int failed = gdk_x11_display_error_trap_pop(gdk_display);
  if (failed != 0) {
    // Some of the four grabs may have succeeded before one was refused, so all are released.
    ungrab(grab);
    error = static_cast<std::uint32_t>(failed);
    return false;
  }
  grabs_[id] = grab;
  return true;
}

void X11HotKeys::remove(std::uint32_t id) {
  auto found = grabs_.find(id);
  if (found == grabs_.end()) return;
  // Copied because erasing the entry ends the life of what the iterator points to.
  const Grab grab = found->second;
  grabs_.erase(found);
  // Another id may grab the same combination; keep the server's grab for it.
  for (const auto& [other, held] : grabs_) {
    if (held.keycode == grab.keycode && held.modifiers == grab.modifiers) return;
  }
  ungrab(grab);
}

// ---- key state ----------------------------------------------------------------------------

struct X11KeyState::Impl {
  Display* display = nullptr;
  int xi_opcode = -1;  // -1 without the X input extension 2: only buttons 1 to 5 are seen
  int pointer = 0;     // the master pointer whose buttons count
  // By virtual-key code: the key's own keycode, then the right-hand one for generic Shift, Control
  // and Alt. 0 marks an empty slot.
  std::array<std::array<KeyCode, 2>, 256> keycodes{};
};

std::unique_ptr<X11KeyState> X11KeyState::open(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return nullptr;
  std::unique_ptr<X11KeyState> state(new X11KeyState());
  state->impl_ = std::make_unique<Impl>();
  Impl& impl = *state->impl_;
  // From here on the destructor closes the connection.
  impl.display = display;
  int event = 0;
  int error = 0;
  int opcode = 0;
  if (XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    int major = 2;
    int minor = 0;
    // The client has to announce its version before it makes other XInput 2 requests.
    if (XIQueryVersion(display, &major, &minor) == Success) {
      impl.xi_opcode = opcode;
      // Looked up once, so that each poll is a single request: the master pointer, whose
      // buttons are those of every mouse.
      int count = 0;
      XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
      for (int i = 0; i < count; ++i) {
        if (devices[i].use == XIMasterPointer) {
          impl.pointer = devices[i].deviceid;
          break;
        }
      }
      if (devices != nullptr) XIFreeDeviceInfo(devices);
    }
  }
  // The keycodes are looked up once: the keyboard's layout for these keys does not change
  // while a game is played, and the poll must stay cheap.
  for (std::uint32_t vk = 0; vk < 256; ++vk) {
    const std::uint32_t keysym = keysym_of_virtual_key(vk);
    if (keysym != 0) impl.keycodes[vk][0] = XKeysymToKeycode(display, keysym);
    const KeySym second = other_side(vk);
    if (second != NoSymbol) impl.keycodes[vk][1] = XKeysymToKeycode(display, second);
  }
  return state;
}

X11KeyState::~X11KeyState() {
  if (impl_ && impl_->display != nullptr) XCloseDisplay(impl_->display);
}

bool X11KeyState::is_down(std::int32_t virtual_key) {
  // Also keeps the index into the 256 keycode entries in range.
  if (virtual_key <= 0 || virtual_key > 255) return false;
  std::lock_guard<std::mutex> guard(mutex_);
  Display* display = impl_->display;
  if (const unsigned button = button_of_virtual_key(static_cast<std::uint32_t>(virtual_key));
      button != 0) {
    if (impl_->xi_opcode >= 0) {
      Window root = None;
      Window child = None;
      double root_x = 0;
      double root_y = 0;
      double x = 0;
      double y = 0;
      XIButtonState buttons{};
      XIModifierState modifiers{};
      XIGroupState group{};
      const bool got =
          XIQueryPointer(display, impl_->pointer, DefaultRootWindow(display), &root, &child,
                         &root_x, &root_y, &x, &y, &buttons, &modifiers, &group) != 0;
      bool down = false;
      // Bit n of the mask stands for button n, so button 9 is bit 1 of byte 1 and needs a mask of
      // at least two bytes. A shorter mask means the device has no such button.
      if (got && static_cast<int>(button / 8) < buttons.mask_len) {
        down = XIMaskIsSet(buttons.mask, button);
      }
      if (buttons.mask != nullptr) XFree(buttons.mask);
      return down;
    }
    // The core protocol's mask has bits for buttons 1 to 5 only.
    if (button > 5) return false;
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &x, &y,
                  &mask);
    // For button 3 the shift gives 0x100 << 2 = 0x400, which is Button3Mask.
    return (mask & (Button1Mask << (button - 1))) != 0;
  }
  char keys[32] = {};
  XQueryKeymap(display, keys);
  // The 32 bytes hold one bit for each of 256 keycodes: keycode 50 is byte 6, bit 2.
  for (KeyCode code : impl_->keycodes[virtual_key]) {
    if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) return true;
  }
  return false;
}

}  // namespace fernwalk
