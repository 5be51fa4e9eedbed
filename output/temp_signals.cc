#include "temp_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "plan.h"

namespace {

// The temporary file, static so that a handler can remove it.
int temp_folder_fd = -1;
char temp_name[kNameBytes];
volatile std::sig_atomic_t temp_exists = 0;
bool caught = false;

// Signals whose default action is not to end the process, and those that
// are never caught here.
bool ends_run_by_default(int signal_number) {
  switch (signal_number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL:
    case SIGSTOP:
    case SIGXFSZ:
      return false;
    default:
      return true;
  }
}

void remove_temp_and_raise(int signal_number) {
  if (temp_exists) unlinkat(temp_folder_fd, temp_name, 0);
  // The handler runs once (SA_RESETHAND): the signal raised again, pending
  // until the handler returns, ends the process as it would have. A fault
  // also comes again when its instruction runs once more.
  raise(signal_number);
}

}  // namespace

void catch_ending_signals() {
  if (caught) return;
  caught = true;
  // The handlers are set with the signals held, and a signal found ignored
  // gets back its SIG_IGN before any is let through: one call a signal,
  // and none caught that the tool was started to ignore.
  sigset_t before;
  hold_signals(&before);
  struct sigaction action {};
  action.sa_handler = remove_temp_and_raise;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (!ends_run_by_default(s)) continue;
    struct sigaction old {};
    // sigaction refuses the numbers that are no signal, or that the C
    // library keeps for itself.
    if (sigaction(s, &action, &old) == 0 && old.sa_handler == SIG_IGN) {
      sigaction(s, &old, nullptr);
    }
  }
  release_signals(before);
}

void hold_signals(sigset_t* before) {
  sigset_t held;
  sigfillset(&held);
  sigprocmask(SIG_BLOCK, &held, before);
}

void release_signals(const sigset_t& before) {
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void set_signal_temp(int folder_fd, const char* name) {
  if (name == nullptr) {
    temp_exists = 0;
    return;
  }
  temp_folder_fd = folder_fd;
  std::strncpy(temp_name, name, sizeof temp_name - 1);
  temp_exists = 1;
}
