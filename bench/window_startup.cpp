// SPDX-License-Identifier: MIT
// Times a program from its start to its first window being mapped on the X display, and
// ends it: how long a person waits for a window to appear.
// usage: window_startup COMMAND [ARGUMENT...]; prints the milliseconds on stdout.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kTimeoutSeconds = 30;

// The first top-level window mapped, by anyone: the display is the bench's own.
bool WaitForMap(Display* display, Window root) {
  const int connection = ConnectionNumber(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect)
        return true;
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(connection, &readable);
    timeval wait{.tv_sec = 0, .tv_usec = 100000};
    select(connection + 1, &readable, nullptr, nullptr, &wait);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: window_startup COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  Display* const display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("window_startup: cannot open the display\n", stderr);
    return 1;
  }
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  const bool mapped = WaitForMap(display, root);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start;
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(display);
  if (!mapped) {
    std::fprintf(stderr, "window_startup: no window within %d s\n", kTimeoutSeconds);
    return 1;
  }
  std::printf("%.2f\n", elapsed.count());
  return 0;
}
