// Prints a script the shell puts into pages, for the node tests beside it:
//   print_page_scripts api
//   print_page_scripts bridge SECRET TRANSPORT [intercept-link-clicks]
//   print_page_scripts webview2-transport SECRET
//   print_page_scripts webkit-transport HANDLER HOST_ENTRY HOST_TEXT_ENTRY
#include <iostream>
#include <string_view>

#include "shell/bridge/page_scripts.hpp"
#include "shell/bridge/webkit_transport.hpp"
#include "shell/bridge/webview2_transport.hpp"

int main(int argc, char** argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  if (kind == "api" && argc == 2) {
    std::cout << tessaly::shell::page_api_script();
    return 0;
  }
  if (kind == "bridge" && (argc == 4 || (argc == 5 && std::string_view(argv[4]) == "intercept-link-clicks"))) {
    std::cout << tessaly::shell::bridge_script(argv[2], /*intercept_link_clicks=*/argc == 5, argv[3]);
    return 0;
  }
  if (kind == "webview2-transport" && argc == 3) {
    std::cout << tessaly::shell::webview2_transport_script(argv[2]);
    return 0;
  }
  if (kind == "webkit-transport" && argc == 5) {
    std::cout << tessaly::shell::webkit_transport_script(argv[2], argv[3], argv[4]);
    return 0;
  }
  std::cerr << "usage: print_page_scripts api | bridge SECRET TRANSPORT [intercept-link-clicks]"
               " | webview2-transport SECRET"
               " | webkit-transport HANDLER HOST_ENTRY HOST_TEXT_ENTRY\n";
  return 2;
}
