#pragma once

// Marks a function that runs on the audio thread: it must not allocate, free, lock or wait. Put it after the
// parameter list (after noexcept, before override). A RealtimeSanitizer build (OSTREL_RTSAN) stops with a report
// when such a function, or anything it calls, does one of those things at run time; clang's -Wfunction-effects
// checks its calls at compile time. Compilers without the attribute see nothing.
#if defined(__has_cpp_attribute)
 #if __has_cpp_attribute(clang::nonblocking)
  #define OSTREL_NONBLOCKING [[clang::nonblocking]]
 #endif
#endif

#ifndef OSTREL_NONBLOCKING
 #define OSTREL_NONBLOCKING
#endif
