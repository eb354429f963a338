// Where a GTK + WebKitGTK program's start-up goes, seen from outside: a
// library put in front of the program's own (LD_PRELOAD) that writes the
// wall clock's time, in milliseconds, at the start and end of the calls a
// start-up makes (the toolkit's set-up, icon decoding, the web view's
// settings, scripts and creation, the navigation's start, showing the
// window, threads started), one line per event, to the file named by
// TESSALY_STARTUP_TRACE. The processes the program starts inherit it and
// write their own start (after their libraries are loaded). The program is
// not changed; bench/startup.py --trace reads the file.
//
//   LD_PRELOAD=.../libstartup_trace.so TESSALY_STARTUP_TRACE=FILE program
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

// Holds -1 until the constructor opens the file named by the environment, and keeps it if that
// variable is unset or empty or the open fails. mark then returns at once, so the wrappers below
// still pass their calls on but write nothing.
static int trace_fd = -1;

// Seconds and nanoseconds are joined into milliseconds: 12 s and 345600000 ns give 12000 + 345.6 =
// 12345.6. The realtime clock can jump if the system time is set during a run.
static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

// Formats the whole line first and hands it over in one write, so that an event is not spread over
// several calls. The process id is asked for on each event, so a forked child that keeps the
// descriptor still writes its own.
static void mark(const char* event, const char* detail) {
  if (trace_fd < 0) return;
  char line[512];
  const int size = snprintf(line, sizeof line, "%.3f %d %s %s\n", now_ms(), (int)getpid(), event,
                            detail != NULL ? detail : "-");
  // snprintf returns the length the full line would have had, which may exceed the buffer: for 600
  // the count written is 511, leaving out the terminating NUL. The negation is there because GCC
  // warns about an ignored write result even behind a plain cast to void.
  if (size > 0) (void)!write(trace_fd, line, (size_t)size < sizeof line ? (size_t)size : sizeof line - 1);
}

// Runs when the dynamic linker loads the library, before main. A wrapper called earlier than this,
// from another library's constructor, finds trace_fd still -1 and leaves no line.
__attribute__((constructor)) static void start(void) {
  const char* path = getenv("TESSALY_STARTUP_TRACE");
  if (path == NULL || *path == '\0') return;
  // With O_APPEND each write lands at the file's current end, so several processes can share the
  // file without overwriting one another. Nothing truncates it, so lines of an earlier run stay.
  // O_CLOEXEC closes the descriptor on exec; the new program opens the file again through its own
  // constructor.
  trace_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  char name[256] = "?";
  FILE* comm = fopen("/proc/self/comm", "r");
  if (comm != NULL) {
    // The kernel ends the name with a newline, which is cut because mark adds its own. If the name
    // can't be read, "?" stays.
    if (fgets(name, sizeof name, comm) != NULL) name[strcspn(name, "\n")] = '\0';
    fclose(comm);
  }
  mark("libraries-loaded", name);
}

// Gives each wrapper its own static pointer to the real function, looked up on the first call.
// RTLD_NEXT searches the libraries after this one; a default search would find the wrapper itself
// and recurse without end. The macro stands before the first mark, so the lookup is not counted
// between "begin" and "end".
#define NEXT(name) static __typeof__(&name) next_##name = NULL; \
  if (next_##name == NULL) next_##name = (__typeof__(&name))dlsym(RTLD_NEXT, #name)

// The calls, declared here so that no toolkit header is needed.
int gtk_init_check(int* argc, char*** argv);
// Object pointers are plain void* and enums and gboolean are int, which pass the same way in a
// call. Symbols are matched by name alone, so nothing checks these signatures against the
// toolkit's: a wrong parameter list would garble the arguments passed on.
void* gdk_pixbuf_new_from_resource_at_scale(const char* path, int width, int height, int keep, void** error);
void gtk_main(void);
void* gtk_window_new(int type);
void* webkit_user_content_manager_new(void);
void webkit_user_content_manager_add_script(void* manager, void* script);
void* webkit_settings_new(void);
void webkit_web_view_load_uri(void* view, const char* uri);
void gtk_widget_show_all(void* widget);
void gtk_widget_show(void* widget);
void* webkit_web_context_get_default(void);
void webkit_web_context_register_uri_scheme(void* context, const char* scheme, void* callback, void* data,
                                            void* destroy);
void webkit_web_context_set_web_extensions_directory(void* context, const char* directory);
void webkit_web_view_set_background_color(void* view, const void* rgba);
void* webkit_web_view_new_with_context(void* context);
void* webkit_web_view_new(void);
void* webkit_script_world_new_with_name(const char* name);
void gtk_container_add(void* container, void* widget);

int gtk_init_check(int* argc, char*** argv) {
  NEXT(gtk_init_check);
  mark("begin", "gtk_init_check");
  const int result = next_gtk_init_check(argc, argv);
  mark("end", "gtk_init_check");
  return result;
}

void* gdk_pixbuf_new_from_resource_at_scale(const char* path, int width, int height, int keep, void** error) {
  NEXT(gdk_pixbuf_new_from_resource_at_scale);
  mark("begin", "gdk_pixbuf_new_from_resource_at_scale");
  void* result = next_gdk_pixbuf_new_from_resource_at_scale(path, width, height, keep, error);
  mark("end", "gdk_pixbuf_new_from_resource_at_scale");
  return result;
}

// Has no "end", since the call returns only once the main loop quits, long after start-up.
void gtk_main(void) {
  NEXT(gtk_main);
  mark("begin", "gtk_main");
  next_gtk_main();
}

void* gtk_window_new(int type) {
  NEXT(gtk_window_new);
  mark("begin", "gtk_window_new");
  void* result = next_gtk_window_new(type);
  mark("end", "gtk_window_new");
  return result;
}

void* webkit_user_content_manager_new(void) {
  NEXT(webkit_user_content_manager_new);
  mark("begin", "webkit_user_content_manager_new");
  void* result = next_webkit_user_content_manager_new();
  mark("end", "webkit_user_content_manager_new");
  return result;
}

void webkit_user_content_manager_add_script(void* manager, void* script) {
  NEXT(webkit_user_content_manager_add_script);
  mark("begin", "webkit_user_content_manager_add_script");
  next_webkit_user_content_manager_add_script(manager, script);
  mark("end", "webkit_user_content_manager_add_script");
}

void* webkit_settings_new(void) {
  NEXT(webkit_settings_new);
  mark("begin", "webkit_settings_new");
  void* result = next_webkit_settings_new();
  mark("end", "webkit_settings_new");
  return result;
}

void webkit_web_view_load_uri(void* view, const char* uri) {
  NEXT(webkit_web_view_load_uri);
  mark("begin", "webkit_web_view_load_uri");
  next_webkit_web_view_load_uri(view, uri);
  mark("end", "webkit_web_view_load_uri");
}

void gtk_widget_show_all(void* widget) {
  NEXT(gtk_widget_show_all);
  mark("begin", "gtk_widget_show_all");
  next_gtk_widget_show_all(widget);
  mark("end", "gtk_widget_show_all");
}

void gtk_widget_show(void* widget) {
  NEXT(gtk_widget_show);
  next_gtk_widget_show(widget);
}

void* webkit_web_context_get_default(void) {
  NEXT(webkit_web_context_get_default);
  // Only the first call is marked, as that one creates the default context and later ones return
  // the same object. The flag is cleared after the second mark, so that "begin" gets its "end".
  static int first = 1;
  if (first) mark("begin", "webkit_web_context_get_default");
  void* result = next_webkit_web_context_get_default();
  if (first) mark("end", "webkit_web_context_get_default");
  first = 0;
  return result;
}

void webkit_web_context_register_uri_scheme(void* context, const char* scheme, void* callback, void* data,
                                            void* destroy) {
  NEXT(webkit_web_context_register_uri_scheme);
  mark("begin", "webkit_web_context_register_uri_scheme");
  next_webkit_web_context_register_uri_scheme(context, scheme, callback, data, destroy);
  mark("end", "webkit_web_context_register_uri_scheme");
}

void webkit_web_context_set_web_extensions_directory(void* context, const char* directory) {
  NEXT(webkit_web_context_set_web_extensions_directory);
  mark("begin", "webkit_web_context_set_web_extensions_directory");
  next_webkit_web_context_set_web_extensions_directory(context, directory);
  mark("end", "webkit_web_context_set_web_extensions_directory");
}

void webkit_web_view_set_background_color(void* view, const void* rgba) {
  NEXT(webkit_web_view_set_background_color);
  // A "mark" event is a single point in time, with no "end" to wait for.
  mark("mark", "webkit_web_view_set_background_color");
  next_webkit_web_view_set_background_color(view, rgba);
}

void* webkit_web_view_new_with_context(void* context) {
  NEXT(webkit_web_view_new_with_context);
  mark("begin", "webkit_web_view_new_with_context");
  void* result = next_webkit_web_view_new_with_context(context);
  mark("end", "webkit_web_view_new_with_context");
  return result;
}

void* webkit_web_view_new(void) {
  NEXT(webkit_web_view_new);
  mark("begin", "webkit_web_view_new");
  void* result = next_webkit_web_view_new();
  mark("end", "webkit_web_view_new");
  return result;
}

void* webkit_script_world_new_with_name(const char* name) {
  NEXT(webkit_script_world_new_with_name);
  mark("mark", "webkit_script_world_new_with_name");
  return next_webkit_script_world_new_with_name(name);
}

void gtk_container_add(void* container, void* widget) {
  NEXT(gtk_container_add);
  mark("begin", "gtk_container_add");
  next_gtk_container_add(container, widget);
  mark("end", "gtk_container_add");
}

// Carries a thread's real routine and argument through the one pointer pthread_create passes. It
// lives on the heap because the creator may have left its stack frame before the new thread reads
// it.
struct start_routine {
  void* (*run)(void*);
  void* argument;
};

// Takes ownership of the block and frees it before running the routine, which may never come back:
// a thread that leaves through pthread_exit writes no "thread-end".
static void* run_thread(void* data) {
  struct start_routine routine = *(struct start_routine*)data;
  free(data);
  mark("thread-start", "-");
  void* result = routine.run(routine.argument);
  mark("thread-end", "-");
  return result;
}

// Starts run_thread in place of the caller's routine. "thread" is written by the creating thread
// before the start, so it precedes the "thread-start" of the thread it announces.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
  NEXT(pthread_create);
  struct start_routine* routine = malloc(sizeof *routine);
  // Without memory for the block the thread is started directly: it goes untraced, but the program
  // still gets it.
  if (routine == NULL) return next_pthread_create(thread, attributes, run, argument);
  routine->run = run;
  routine->argument = argument;
  Dl_info info;
  // dladdr names the routine from the dynamic symbols; a static function usually has none there
  // and shows as "?".
  const char* where = dladdr((void*)run, &info) && info.dli_sname ? info.dli_sname : "?";
  mark("thread", where);
  return next_pthread_create(thread, attributes, run_thread, routine);
}
