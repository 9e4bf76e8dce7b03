// The mini-map's window on Win32: class "FernwalkOverlay", a topmost popup without a taskbar
// button that clicks never activate and the user cannot close. The desktop compositor takes its
// transparency from the page (blur-behind with an empty region), and its window region, made of
// rounded rectangles, cuts away everything but the page's shapes, so the game stays visible and
// clickable around them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/overlay_desktop.h"
#include "platform/webhost.h"

namespace fernwalk {

// Makes the web view inside `parent`, filling its client area; null with `error_text` filled
// when it cannot be made.
using BrowserHostFactory =
    std::function<std::unique_ptr<BrowserHost>(HWND parent, std::string& error_text)>;

// How the mini-map gets its web view: `create` makes it (empty: the window holds a page host
// that shows nothing, for a program whose page bridge is on standard input and output), and
// `fit`, when given, makes it take the window's whole client area again after a size change or
// a move (which the web view must hear of for its pop-ups).
struct MinimapBrowsers {
  BrowserHostFactory create;
  std::function<void(BrowserHost& browser)> fit;
};

// The union of `shapes` as a window region (the caller owns it); an empty list or only empty
// shapes give an empty region.
HRGN region_of_rounded_rects(const std::vector<RoundedRect>& shapes);

class Win32MinimapWindow : public MinimapWindow {
 public:
  // Makes the window, hidden, at (0, 0) with 260 x 260 pixels, then its web view through
  // `browsers`. Null with `failure` filled when either could not be made; a window made for a
  // failed web view is destroyed again. Window thread only, as is everything below.
  static std::unique_ptr<Win32MinimapWindow> create(HINSTANCE instance,
                                                    const MinimapBrowsers& browsers,
                                                    MinimapWindowFailure& failure);
  ~Win32MinimapWindow() override;
  Win32MinimapWindow(const Win32MinimapWindow&) = delete;
  Win32MinimapWindow& operator=(const Win32MinimapWindow&) = delete;

  HWND handle() const { return window_; }

  WindowId id() const override;
  BrowserHost& browser() override { return *browser_; }
  void show_at(const WindowRect& rect) override;
  void hide() override;
  bool screen_rect(WindowRect& rect) const override;
  void set_shape(const std::vector<RoundedRect>& shapes) override;

 private:
  Win32MinimapWindow(HWND window, std::function<void(BrowserHost&)> fit)
      : window_(window), fit_(std::move(fit)) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void fit_browser();

  HWND window_ = nullptr;
  std::function<void(BrowserHost&)> fit_;
  std::unique_ptr<BrowserHost> browser_;
};

}  // namespace fernwalk
