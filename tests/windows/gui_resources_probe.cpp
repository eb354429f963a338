// A Windows GUI program built exactly like the app's executable (the same
// resource object, the same link options), so that check_pe.py can check
// what such an executable declares before the app itself exists. It shows
// nothing: it looks up its own icon group and exits with 0 when found.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  return ::FindResourceW(instance, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14)) != nullptr ? 0 : 1;
}
