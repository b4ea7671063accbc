#pragma once
// The terminal in raw mode, for the windows of the terminal UI that read key by key.
#include <termios.h>

namespace keldora::platform::ui {

// The terminal without echo, line editing or signal keys for as long as the object lives.
class RawInput {
 public:
  explicit RawInput(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
  }
  ~RawInput() {
    if (!active_) return;
    // What an Escape sequence left unread must not reach the next question.
    tcflush(fd_, TCIFLUSH);
    tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
  bool active() const { return active_; }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

}  // namespace keldora::platform::ui
