#include <cstdlib>

#include "run_application.hpp"

int main() {
  tessaly::run_application();
  return EXIT_SUCCESS;
}
