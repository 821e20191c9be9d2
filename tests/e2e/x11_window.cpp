// x11_window: finds a program's top-level window by its title on the display in $DISPLAY, and asks
// it to close the way a window manager does. No window manager runs under Xvfb, so the end-to-end
// tests and scripts/run use this in its place.
//
//   x11_window wait TITLE [TIMEOUT_MS]   prints the id of the shown window once it is there
//   x11_window close TITLE               sends WM_DELETE_WINDOW to it
//   x11_window mapped TITLE [TIMEOUT_MS] waits for it to be mapped and prints the CLOCK_MONOTONIC
//                                        time of that moment in microseconds
//   x11_window list TITLE                prints the ids of the shown windows with that title, one a
//                                        line, bottom to top (a window shown later is above)
//   x11_window painted TITLE             succeeds when the shown window shows more than one colour,
//                                        that is, something was drawn into it
// Exit status 0 on success, 1 when no such window appeared in time (or, for painted, it shows one
// colour only), 2 on a usage error.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using DisplayPtr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

constexpr int kDefaultTimeoutMs = 30000;

int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

XErrorHandler xlibErrorHandler = nullptr;

// A window XQueryTree listed may be gone before its title or attributes are read (the start-up
// notice goes when the calibration read ends); the read then just fails, where Xlib's own handler
// would end the program.
int IgnoreVanishedWindow(Display *display, XErrorEvent *error) {
  return error->error_code == BadWindow ? 0 : xlibErrorHandler(display, error);
}

std::string WindowTitle(Display *display, Window window) {
  XTextProperty property{};
  if (!XGetWMName(display, window, &property) || !property.value) return {};
  std::string title(reinterpret_cast<const char *>(property.value), property.nitems);
  XFree(property.value);
  return title;
}

bool IsShown(Display *display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

/** The shown top-level windows titled `title`, bottom to top. */
std::vector<Window> AllShown(Display *display, std::string_view title) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return {};
  std::vector<Window> found;
  for (unsigned i = 0; i < count; ++i) {
    if (WindowTitle(display, children[i]) == title && IsShown(display, children[i]))
      found.push_back(children[i]);
  }
  if (children) XFree(children);
  return found;
}

/** The shown top-level window titled `title`, if there is one now. */
std::optional<Window> FindShown(Display *display, std::string_view title) {
  const std::vector<Window> shown = AllShown(display, title);
  if (shown.empty()) return {};
  return shown.front();
}

std::optional<Window> WaitShown(Display *display, std::string_view title, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    if (auto window = FindShown(display, title)) return window;
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int Wait(Display *display, std::string_view title, int timeoutMs) {
  const std::optional<Window> window = WaitShown(display, title, timeoutMs);
  if (!window) return 1;
  std::printf("0x%lx\n", *window);
  return 0;
}

int Close(Display *display, std::string_view title) {
  const std::optional<Window> window = FindShown(display, title);
  if (!window) return 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, *window, False, NoEventMask, &event);
  XFlush(display);
  return 0;
}

/** Watches the root window's children being mapped; the time is taken when the event arrives. */
int Mapped(Display *display, std::string_view title, int timeoutMs) {
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  if (FindShown(display, title)) {
    std::printf("%lld\n", static_cast<long long>(MonotonicMicroseconds()));
    return 0;
  }
  const int64_t deadline = MonotonicMicroseconds() + int64_t{timeoutMs} * 1000;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (MonotonicMicroseconds() < deadline) {
    if (!XPending(display))
      poll(&connection, 1, static_cast<int>((deadline - MonotonicMicroseconds()) / 1000) + 1);
    while (XPending(display)) {
      XEvent event{};
      XNextEvent(display, &event);
      const int64_t at = MonotonicMicroseconds();
      if (event.type == MapNotify && WindowTitle(display, event.xmap.window) == title) {
        std::printf("%lld\n", static_cast<long long>(at));
        return 0;
      }
    }
  }
  return 1;
}

int List(Display *display, std::string_view title) {
  for (const Window window : AllShown(display, title)) std::printf("0x%lx\n", window);
  return 0;
}

int Painted(Display *display, std::string_view title) {
  const std::optional<Window> window = FindShown(display, title);
  XWindowAttributes attributes{};
  if (!window || !XGetWindowAttributes(display, *window, &attributes)) return 1;
  const auto destroy = [](XImage *image) { XDestroyImage(image); };
  std::unique_ptr<XImage, decltype(destroy)> image(
      XGetImage(display, *window, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap),
      destroy);
  if (!image) return 1;
  const unsigned long first = XGetPixel(image.get(), 0, 0);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      if (XGetPixel(image.get(), x, y) != first) return 0;
    }
  }
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s wait|close|mapped|list|painted TITLE [TIMEOUT_MS]\n", argv[0]);
    return 2;
  }
  const std::string_view command = argv[1];
  const std::string_view title = argv[2];
  const int timeoutMs = argc > 3 ? std::atoi(argv[3]) : kDefaultTimeoutMs;
  DisplayPtr display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) {
    std::fprintf(stderr, "%s: cannot open display\n", argv[0]);
    return 2;
  }
  xlibErrorHandler = XSetErrorHandler(&IgnoreVanishedWindow);
  if (command == "wait") return Wait(display.get(), title, timeoutMs);
  if (command == "close") return Close(display.get(), title);
  if (command == "mapped") return Mapped(display.get(), title, timeoutMs);
  if (command == "list") return List(display.get(), title);
  if (command == "painted") return Painted(display.get(), title);
  std::fprintf(stderr, "%s: unknown command %s\n", argv[0], argv[1]);
  return 2;
}
