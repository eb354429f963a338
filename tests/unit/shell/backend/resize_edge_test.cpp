#include "shell/backend/resize_edge.hpp"

#include <gtest/gtest.h>

namespace {

using tessaly::shell::ResizeEdge;
using tessaly::shell::resize_edge;

// A 100 × 50 area with a 5-pixel border: a point is on an edge from the
// outer pixel up to 4 pixels in, and a corner wins over either edge.
TEST(ResizeEdge, CornersBeforeEdgesAndTheBorderIsFivePixelsWide) {
  struct Case {
    double x, y;
    ResizeEdge edge;
  };
  for (const Case& c : {Case{0, 0, ResizeEdge::north_west}, Case{4.9, 4.9, ResizeEdge::north_west},
                        Case{99, 0, ResizeEdge::north_east}, Case{0, 49, ResizeEdge::south_west},
                        Case{95, 45, ResizeEdge::south_east}, Case{50, 0, ResizeEdge::north},
                        Case{50, 4, ResizeEdge::north}, Case{50, 5, ResizeEdge::none},
                        Case{50, 45, ResizeEdge::south}, Case{50, 44.5, ResizeEdge::none},
                        Case{0, 25, ResizeEdge::west}, Case{95, 25, ResizeEdge::east},
                        Case{94, 25, ResizeEdge::none}, Case{50, 25, ResizeEdge::none},
                        // Outside the area counts as its nearest edge.
                        Case{-3, 25, ResizeEdge::west}, Case{50, 60, ResizeEdge::south}}) {
    EXPECT_EQ(resize_edge(c.x, c.y, 100, 50, tessaly::shell::kResizeBorder), c.edge) << c.x << "," << c.y;
  }
}

}  // namespace
