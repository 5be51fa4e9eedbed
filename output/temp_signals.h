// The temporary file of a replacement, as the signal handlers know it:
// every signal that would end the run removes it first, then ends the run
// as that signal would. Internal to output/.
#ifndef OUTPUT_TEMP_SIGNALS_H_
#define OUTPUT_TEMP_SIGNALS_H_

#include <signal.h>

/// Catches, once, every signal whose default action ends the process and
/// that can be caught (HUP, INT, QUIT, PIPE, ALRM, TERM, USR1, USR2, XCPU,
/// VTALRM, PROF, SYS, the faults, the real-time signals, ...), except those
/// ignored when the tool started, which stay ignored, and SIGXFSZ, which
/// every tool ignores so that a write past the file size limit fails as a
/// write. SIGKILL and SIGSTOP cannot be caught.
void catch_ending_signals();

/// Blocks those signals, so that none meets a temporary file that the
/// handlers do not know of; |before| receives the mask to put back.
void hold_signals(sigset_t* before);
void release_signals(const sigset_t& before);

/// Tells the handlers of the temporary file |name| in the folder open on
/// |folder_fd|, or, with nullptr, that there is none. Call with the signals
/// held.
void set_signal_temp(int folder_fd, const char* name);

#endif  // OUTPUT_TEMP_SIGNALS_H_
