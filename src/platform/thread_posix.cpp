// POSIX threads. Only code for POSIX systems lives here.
#if defined(_WIN32)
#error "thread_posix.cpp is for POSIX systems only"
#endif

#include "platform/thread.hpp"

#include <pthread.h>

#include <system_error>

#include "platform/process.hpp"

namespace tessaly::platform {
namespace {

// The argument is the address of the caller's std::function, borrowed and not owned: nothing is
// copied or freed here.
void* trampoline(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}

// The pthread calls return their error number and do not report it through errno, so the code is
// passed in; generic_category gives the text for such values.
std::string describe(int code) {
  return os_error_description(std::generic_category().message(code), code);
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes,
                                               const std::function<void()>& body) {
  pthread_attr_t attributes;
  if (const int code = pthread_attr_init(&attributes); code != 0) {
    return std::unexpected(describe(code));
  }
  // Declared only once the init has succeeded, so each later return destroys the attributes and
  // the failed init above does not.
  struct AttributesGuard {
    pthread_attr_t* attributes;
    ~AttributesGuard() { pthread_attr_destroy(attributes); }
  } guard{&attributes};

  // Fails with EINVAL for a size below the system's minimum stack; the caller then gets that
  // reason and no thread is started.
  if (const int code = pthread_attr_setstacksize(&attributes, stack_bytes); code != 0) {
    return std::unexpected(describe(code));
  }
  pthread_t thread;
  // The body outlives the thread: we join before returning.
  if (const int code = pthread_create(&thread, &attributes, trampoline,
                                      const_cast<void*>(static_cast<const void*>(&body)));
      code != 0) {
    return std::unexpected(describe(code));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tessaly::platform
