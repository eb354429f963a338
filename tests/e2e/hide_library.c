// Makes one library look uninstalled to the program it is preloaded into
// (LD_PRELOAD): dlopen of a file whose name is TESSALY_E2E_HIDDEN_LIBRARY
// fails as for a missing file, and dlerror says so. Every other dlopen goes
// on as usual.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread char hidden_error[512];
static __thread int hidden_error_pending;

void* dlopen(const char* file, int mode) {
  static void* (*next)(const char*, int);
  if (next == NULL) next = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  const char* hidden = getenv("TESSALY_E2E_HIDDEN_LIBRARY");
  if (file != NULL && hidden != NULL && *hidden != '\0') {
    const char* base = strrchr(file, '/');
    if (strcmp(base != NULL ? base + 1 : file, hidden) == 0) {
      snprintf(hidden_error, sizeof hidden_error, "%s: cannot open shared object file: No such file or directory",
               file);
      hidden_error_pending = 1;
      return NULL;
    }
  }
  return next(file, mode);
}

char* dlerror(void) {
  static char* (*next)(void);
  if (next == NULL) next = (char* (*)(void))dlsym(RTLD_NEXT, "dlerror");
  if (hidden_error_pending) {
    hidden_error_pending = 0;
    (void)next();  // what the real one held is superseded
    return hidden_error;
  }
  return next();
}
