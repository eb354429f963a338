// The context builder's stack, read back through pthreads: POSIX only.
#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>

#include "app/run_application.hpp"

namespace {

std::size_t g_builder_stack = 0;

tessaly::ApplicationContext stack_reading_builder() {
  pthread_attr_t attributes;
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &g_builder_stack);
  pthread_attr_destroy(&attributes);
  return {};
}

// Takes the context and starts nothing.
class IdleShell final : public tessaly::shell::WindowShell {
 public:
  void register_link_opener(const tessaly::shell::LinkOpenerSettings&) override {}
  void set_command_handler(tessaly::shell::CommandHandler) override {}
  std::expected<void, std::string> build(tessaly::ApplicationContext) override { return {}; }
  int run() override { return 0; }
  void post_to_ui_thread(std::function<void()>) override {}
  void emit_event(std::string_view, const tessaly::Json&) override {}
};

TEST(StartUpStack, ContextBuilderHasAn8MiBStack) {
  IdleShell shell;
  std::ostringstream errors;
  ASSERT_EQ(tessaly::start_application(shell, &stack_reading_builder, errors), 0) << errors.str();
  // glibc counts the guard page and TLS into the size it reports.
  EXPECT_GE(g_builder_stack, std::size_t{8} * 1024 * 1024);
  EXPECT_LT(g_builder_stack, std::size_t{9} * 1024 * 1024);
}

}  // namespace
