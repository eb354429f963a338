#pragma once
// Which edge of a frameless window a point is on, for resizing it from its
// edges: the one rule both backends hit-test with, and the border width of
// a window that resizes from within its content (GTK's; on Windows the
// sizing border is the frame Windows gives a framed window, outside the
// content).

namespace tessaly::shell {

// How far in from the edge of a frameless window a press resizes it, in
// logical pixels.
inline constexpr int kResizeBorder = 5;

enum class ResizeEdge { none, north_west, north, north_east, west, east, south_west, south, south_east };

// The edge of a `width` × `height` area that (`x`, `y`), relative to the
// area's top-left corner, lies within `border` of; corners first.
constexpr ResizeEdge resize_edge(double x, double y, double width, double height, double border) noexcept {
  const bool left = x < border;
  const bool right = x >= width - border;
  const bool top = y < border;
  const bool bottom = y >= height - border;
  if (top && left) return ResizeEdge::north_west;
  if (top && right) return ResizeEdge::north_east;
  if (bottom && left) return ResizeEdge::south_west;
  if (bottom && right) return ResizeEdge::south_east;
  if (top) return ResizeEdge::north;
  if (bottom) return ResizeEdge::south;
  if (left) return ResizeEdge::west;
  if (right) return ResizeEdge::east;
  return ResizeEdge::none;
}

}  // namespace tessaly::shell
