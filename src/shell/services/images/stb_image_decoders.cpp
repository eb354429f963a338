// The PNG decoder of stb_image, compiled here once: only that format (less
// code that reads hostile data), no file access of its own (the shell reads
// files itself), and no image wider or taller than the shell takes, so that
// a hostile header is refused before anything is allocated.

#include "shell/services/images/image_codec.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS 8192
#include <stb_image.h>

static_assert(STBI_MAX_DIMENSIONS == tessaly::shell::kMaxImageSide);
