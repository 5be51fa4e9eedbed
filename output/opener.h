// How a conversion opens its output: when it has a first byte for it, so
// that a run that fails before never touches the output. The conversions
// know only this; the entry gives them the output plan's opener.
#ifndef OUTPUT_OPENER_H_
#define OUTPUT_OPENER_H_

#include <cstdio>

/// An opener for the conversions: open(context) returns the stream, or
/// nullptr when the output cannot be opened (the entry knows why).
struct OutputOpener {
  std::FILE* (*open)(void* context);
  void* context;
};

#endif  // OUTPUT_OPENER_H_
