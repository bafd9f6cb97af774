// Starting without a display the program can use.  Qt would end the program
// with SIGABRT (a core dump where enabled) after a page of English; one clear
// line, in both languages a player may read, helps more: what is wrong, and
// how to play without a screen.  Then status 1.
//
// Only Linux can start without one (linux/display_check.cpp); elsewhere the
// window system is always there and these do nothing
// (win32/display_check.cpp).
#pragma once

namespace numvella {

// Before QApplication: with none of the variables that name a display set,
// there is nothing to try.
void ExitUnlessADisplayIsNamed(const char *program);

// Around QApplication's construction: Qt's messages are held back while it
// connects to the display.  If it cannot, Qt's fatal message ends the
// program with the one line instead.  Once it has, a platform that came up
// without a single screen (linuxfb without a framebuffer) cannot show a
// window either: release() ends the program with the line then.  Otherwise
// the held messages are passed on as they would have been (release() or the
// end of the scope).  One at a time.
class DisplayConnectionGuard {
 public:
  explicit DisplayConnectionGuard(const char *program);
  ~DisplayConnectionGuard();
  DisplayConnectionGuard(const DisplayConnectionGuard &) = delete;
  DisplayConnectionGuard &operator=(const DisplayConnectionGuard &) = delete;

  void release();
};

}  // namespace numvella
