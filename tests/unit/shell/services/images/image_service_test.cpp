// The resource table, the image checks and decoders (PNG and ICO built here
// byte by byte, JPEG files made with ImageMagick), and the image service
// over them: sizes, truncated and hostile data, handles that are closed or
// belong to a page that has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/services/images/image_service.hpp"

// The files of tests/unit/shell/services/images/jpeg_fixtures (jpeg_fixtures/make.sh says how
// each was made), built into the tests as byte arrays.
std::vector<std::uint8_t> jpeg_fixture(std::string_view name);

namespace {

using tessaly::CommandCall;
using tessaly::CommandResult;
using tessaly::Json;
using namespace tessaly::shell;
using Bytes = std::vector<std::uint8_t>;

// 2 × 1, RGBA: an opaque red pixel and (255, 0, 0) blended half over green.
const Bytes kPng = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x08, 0xd7, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0xbf, 0xbe, 0x81, 0xe1, 0x3f, 0x00, 0x11, 0x77, 0x03, 0xfd, 0x75, 0x04,
    0x3a, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const Bytes kPngPixels = {0xff, 0x00, 0x00, 0xff, 0x7f, 0x80, 0x00, 0xff};

void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// An icon file with one entry holding `image`.
Bytes ico_of(const Bytes& image, std::uint8_t width, std::uint8_t height) {
  Bytes out;
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  out.insert(out.end(), {width, height, 0, 0});
  put16(out, 1);
  put16(out, 32);
  put32(out, static_cast<std::uint32_t>(image.size()));
  put32(out, 6 + 16);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// A bitmap entry's header: `height` counts the colour rows and the mask.
Bytes dib_header(std::int32_t width, std::int32_t height, std::uint16_t bits) {
  Bytes out;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height * 2));
  put16(out, 1);
  put16(out, bits);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  return out;
}

// 2 × 2, 1 bit a pixel: palette black and white; top row white, black;
// bottom row black, white; the mask makes the top left pixel transparent.
Bytes one_bit_bitmap() {
  Bytes dib = dib_header(2, 2, 1);
  dib.insert(dib.end(), {0, 0, 0, 0, 0xff, 0xff, 0xff, 0});  // palette: black, white
  dib.insert(dib.end(), {0x40, 0, 0, 0});                      // bottom row: 0 1
  dib.insert(dib.end(), {0x80, 0, 0, 0});                      // top row: 1 0
  dib.insert(dib.end(), {0x00, 0, 0, 0});                      // mask, bottom row
  dib.insert(dib.end(), {0x80, 0, 0, 0});                      // mask, top row: first transparent
  return dib;
}

// 1 × 2, 32 bits a pixel (BGRA), no mask.
Bytes bgra_bitmap() {
  Bytes dib = dib_header(1, 2, 32);
  dib.insert(dib.end(), {0x30, 0x20, 0x10, 0x80});  // bottom pixel
  dib.insert(dib.end(), {0x03, 0x02, 0x01, 0xff});  // top pixel
  return dib;
}

TEST(ImageCodec, DecodesEachFormat) {
  const auto png = decode_image(kPng);
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->width, 2u);
  EXPECT_EQ(png->height, 1u);
  EXPECT_EQ(png->rgba, kPngPixels);

  // An empty image data chunk before the real one is legal.
  Bytes empty_chunk = kPng;
  const Bytes empty = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
  empty_chunk.insert(empty_chunk.begin() + 33, empty.begin(), empty.end());
  const auto with_empty = decode_image(empty_chunk);
  ASSERT_TRUE(with_empty) << with_empty.error();
  EXPECT_EQ(with_empty->rgba, kPngPixels);

  const auto ico_png = decode_image(ico_of(kPng, 2, 1));
  ASSERT_TRUE(ico_png) << ico_png.error();
  EXPECT_EQ(ico_png->rgba, kPngPixels);

  const auto one_bit = decode_image(ico_of(one_bit_bitmap(), 2, 2));
  ASSERT_TRUE(one_bit) << one_bit.error();
  EXPECT_EQ(one_bit->rgba, (Bytes{255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255}));

  const auto bgra = decode_image(ico_of(bgra_bitmap(), 1, 2));
  ASSERT_TRUE(bgra) << bgra.error();
  EXPECT_EQ(bgra->rgba, (Bytes{1, 2, 3, 0xff, 0x10, 0x20, 0x30, 0x80}));
}

TEST(ImageCodec, RefusesTruncatedMalformedAndHugeData) {
  Bytes huge_png = kPng;
  huge_png[16] = 0x00;  // width 0x00010002: above the limit
  huge_png[17] = 0x01;
  Bytes ico_outside = ico_of(kPng, 2, 1);
  ico_outside[18] = 0xff;  // the entry's offset far past the end
  Bytes ico_huge = ico_of(dib_header(4096, 4096, 32), 0, 0);
  Bytes one_bit_cut = one_bit_bitmap();
  one_bit_cut.resize(one_bit_cut.size() - 5);
  Bytes ico_rle = dib_header(2, 2, 8);
  ico_rle[16] = 1;  // compressed
  struct Case {
    const char* what;
    Bytes data;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "unknown image format"},
      {"text", {'G', 'I', 'F', '8', '9', 'a'}, "unknown image format"},
      {"png header only", Bytes(kPng.begin(), kPng.begin() + 33), "cannot decode the PNG image: "},
      {"png cut in its data", Bytes(kPng.begin(), kPng.end() - 20), "cannot decode the PNG image: "},
      {"png too wide", huge_png, "cannot decode the PNG image: "},
      {"png without its end", Bytes(kPng.begin(), kPng.end() - 12),
       "cannot decode the PNG image: the data ends before the image does"},
      {"ico directory cut", Bytes{0, 0, 1, 0, 5, 0, 0}, "cannot decode the ICO image: the directory is cut short"},
      {"ico without images", Bytes{0, 0, 1, 0, 0, 0}, "cannot decode the ICO image: the icon holds no image"},
      {"ico entry outside", ico_outside, "cannot decode the ICO image: an image lies outside the data"},
      {"ico bitmap without rows", ico_huge, "cannot decode the ICO image: the data ends before"},
      {"ico bitmap compressed", ico_of(ico_rle, 2, 2), "cannot decode the ICO image: compressed"},
      {"ico bitmap cut", ico_of(one_bit_cut, 2, 2),
       "cannot decode the ICO image: the data ends before the image does"},
  };
  for (const Case& c : cases) {
    const auto image = decode_image(c.data);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error().rfind(c.error_start, 0), 0u) << c.what << ": " << image.error();
  }
  // Wider than the limit, with its data: refused by size, not decoded.
  Bytes wide = dib_header(8193, 1, 32);
  wide.resize(wide.size() + 8193 * 4 * 2);
  const auto refused = decode_image(ico_of(wide, 0, 1));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("larger than the 8192 pixels a side"), std::string::npos) << refused.error();
}

struct Probe {
  std::uint32_t x, y;
  int r, g, b;
};

// JPEG is lossy: each probed pixel is near the colour the file was made from.
TEST(JpegDecoding, DecodesEachKind) {
  // baseline and progressive: 17 × 9 in four parts, split on block edges.
  const std::vector<Probe> quadrants = {
      {0, 0, 0xc0, 0x20, 0x40}, {7, 7, 0xc0, 0x20, 0x40}, {16, 0, 0x20, 0xa0, 0x40},
      {0, 8, 0x20, 0x40, 0xc0}, {16, 8, 0xff, 0xff, 0xff}};
  struct Case {
    const char* name;
    std::uint32_t width, height;
    std::vector<Probe> probes;
  };
  const std::vector<Case> cases = {
      {"baseline", 17, 9, quadrants},
      {"progressive", 17, 9, quadrants},
      {"gray", 16, 8, {{0, 0, 0, 0, 0}, {7, 7, 0, 0, 0}, {8, 0, 255, 255, 255}, {15, 7, 255, 255, 255}}},
      // 4:2:0, and neither side a whole number of its 16-pixel blocks.
      {"subsampled", 17, 9, {{0, 0, 0x30, 0x70, 0xb0}, {8, 4, 0x30, 0x70, 0xb0}, {16, 8, 0x30, 0x70, 0xb0}}},
      {"one_pixel", 1, 1, {{0, 0, 0xff, 0x80, 0x00}}},
      // Adobe's inverted CMYK, made from #c06020.
      {"cmyk", 8, 8, {{0, 0, 0xc0, 0x60, 0x20}, {7, 7, 0xc0, 0x60, 0x20}}},
  };
  constexpr int kTolerance = 8;
  for (const Case& c : cases) {
    const auto image = decode_image(jpeg_fixture(c.name));
    ASSERT_TRUE(image) << c.name << ": " << image.error();
    EXPECT_EQ(image->width, c.width) << c.name;
    EXPECT_EQ(image->height, c.height) << c.name;
    ASSERT_EQ(image->rgba.size(), std::size_t{4} * c.width * c.height) << c.name;
    for (std::size_t at = 3; at < image->rgba.size(); at += 4) {
      ASSERT_EQ(image->rgba[at], 255) << c.name << ": pixel " << at / 4 << " is not opaque";
    }
    for (const Probe& p : c.probes) {
      const std::uint8_t* pixel = &image->rgba[(std::size_t{p.y} * c.width + p.x) * 4];
      const int expected[3] = {p.r, p.g, p.b};
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(pixel[channel], expected[channel], kTolerance)
            << c.name << " at " << p.x << ", " << p.y << ", channel " << channel;
      }
    }
  }
}

// `jpeg` with the segment `marker` (its first) changed by `change`, which
// gets the offset of the marker's 0xff.
template <typename Change>
Bytes with_segment(Bytes jpeg, std::uint8_t marker, Change change) {
  const Bytes pattern = {0xff, marker};
  const auto at = std::search(jpeg.begin(), jpeg.end(), pattern.begin(), pattern.end());
  change(jpeg, static_cast<std::size_t>(at - jpeg.begin()));
  return jpeg;
}

TEST(JpegDecoding, RefusesCutCorruptAndHostileData) {
  const Bytes baseline = jpeg_fixture("baseline");
  const Bytes progressive = jpeg_fixture("progressive");
  const auto cut = [](const Bytes& data, std::size_t size) {
    return Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // Where the progressive file's second scan starts.
  const Bytes sos = {0xff, 0xda};
  const auto first_scan = std::search(progressive.begin(), progressive.end(), sos.begin(), sos.end());
  const auto second_scan = std::search(first_scan + 2, progressive.end(), sos.begin(), sos.end());
  const auto sized = [&baseline](std::uint16_t width, std::uint16_t height) {
    return with_segment(baseline, 0xc0, [&](Bytes& jpeg, std::size_t at) {
      jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[at + 6] = static_cast<std::uint8_t>(height);
      jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[at + 8] = static_cast<std::uint8_t>(width);
    });
  };
  const std::string what = "cannot decode the JPEG image: ";
  const std::string cut_short = what + "the data ends before the image does";
  struct Case {
    const char* what;
    Bytes data;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"signature only", cut(baseline, 3), cut_short},
      {"header only", cut(baseline, 160), cut_short},
      {"cut in its scan", cut(baseline, baseline.size() - 20), cut_short},
      {"without its end marker", cut(baseline, baseline.size() - 2), cut_short},
      {"progressive cut between scans", cut(progressive, static_cast<std::size_t>(second_scan - progressive.begin())),
       cut_short},
      {"progressive cut in a later scan", cut(progressive, progressive.size() - 30), cut_short},
      // A Huffman table of 0xff + 0xfb codes, more than a table holds.
      {"too many Huffman codes", with_segment(baseline, 0xc4, [](Bytes& jpeg, std::size_t at) {
         jpeg[at + 5] = 0xff;
         jpeg[at + 6] = 0xfb;
       }), what},
      // A scan naming DC table 3, which the file never defines.
      {"undefined Huffman table", with_segment(baseline, 0xda, [](Bytes& jpeg, std::size_t at) { jpeg[at + 6] = 0x30; }),
       what},
      {"no width", sized(0, 9), what},
      {"65535 × 65535", sized(65535, 65535), what},
      // Within the format's limits, above the shell's: refused by size before any pixel is decoded.
      {"9000 × 9000", sized(9000, 9000), what + "an image of 9000 × 9000 pixels is larger than the 8192 pixels a side"},
  };
  for (const Case& c : cases) {
    const auto image = decode_image(c.data);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error().rfind(c.error_start, 0), 0u) << c.what << ": " << image.error();
    EXPECT_GT(image.error().size(), what.size()) << c.what << ": no reason given";
  }
}

TEST(ImageCodec, RawRgbaIsChecked) {
  EXPECT_TRUE(image_from_rgba(Bytes(4 * 3 * 2), 3, 2));
  EXPECT_EQ(image_from_rgba(Bytes(23), 3, 2).error(),
            "expected 4 × width × height = 24 bytes of RGBA, got 23");
  EXPECT_FALSE(image_from_rgba({}, 0, 0));
  EXPECT_FALSE(check_image_size(8192, 8192));  // each side fits, the whole does not
  EXPECT_TRUE(check_image_size(8192, 2048));
  EXPECT_FALSE(check_image_size(1, 8193));
  EXPECT_FALSE(check_image_size(UINT32_MAX, UINT32_MAX));
}

TEST(ResourceTable, HandlesAreNeverReused) {
  ResourceTable table;
  auto image = std::make_shared<ImageResource>(RgbaImage{1, 1, Bytes(4)});
  const ResourceId first = table.add(image);
  const ResourceId second = table.add(image);
  EXPECT_NE(first, second);
  EXPECT_EQ(table.get<ImageResource>(first), image);
  EXPECT_EQ(table.id_of(image.get()), first);
  EXPECT_TRUE(table.close(first));
  EXPECT_FALSE(table.close(first));
  EXPECT_EQ(table.get<ImageResource>(first), nullptr);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(image.use_count(), 1);
  EXPECT_GT(table.add(image), second);
}

struct ImageServices : ::testing::Test {
  std::shared_ptr<ResourceTable> table = std::make_shared<ResourceTable>();
  ServiceTable services;
  void SetUp() override { add_resource_services(services, table); }
  CommandResult call(const std::string& name, std::variant<Json, Bytes> args) {
    return services.at(name)(CommandCall{name, std::move(args)});
  }
};

TEST_F(ImageServices, RoundTripsAndRefuses) {
  const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  const auto made = call("image.new", Json{{"rgba", rgba}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(call("image.rgba", Json{{"rid", *made}}), CommandResult(Json(rgba)));
  EXPECT_EQ(call("image.size", Json{{"rid", *made}}), CommandResult(Json{{"width", 2}, {"height", 1}}));

  // A raw byte body, and bytes as a JSON array.
  const auto from_body = call("image.from_bytes", kPng);
  ASSERT_TRUE(from_body) << from_body.error();
  EXPECT_EQ(call("image.rgba", Json{{"rid", *from_body}}), CommandResult(Json(kPngPixels)));
  const auto from_array = call("image.from_bytes", Json{{"bytes", kPng}});
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(call("image.size", Json{{"rid", *from_array}}), CommandResult(Json{{"width", 2}, {"height", 1}}));

  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"image.new", Json{{"rgba", Bytes(7)}, {"width", 2}, {"height", 1}},
       "invalid args `rgba` for command `image.new`: expected 4 × width × height = 8 bytes of RGBA, got 7"},
      {"image.new", Json{{"rgba", Json::array({1, 256})}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `image.new`: invalid type: integer `256`, expected a byte (an integer 0 to 255)"},
      {"image.new", Json{{"rgba", Bytes(4)}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `image.new`: invalid type: integer `-1`, expected an unsigned integer"},
      {"image.new", Json{{"width", 100000}, {"height", 100000}},
       "invalid args `width` for command `image.new`: an image of 100000 × 100000 pixels is larger than "
       "the 8192 pixels a side and 16777216 pixels in all that the shell takes"},
      {"image.from_bytes", Json{{"bytes", "abc"}},
       "invalid args `bytes` for command `image.from_bytes`: invalid type: string \"abc\", expected a sequence of bytes"},
      {"image.from_path", Json{{"path", "/nonexistent/icon.png"}},
       "cannot read the image file /nonexistent/icon.png"},
      {"image.size", Json{{"rid", 999}}, "resource 999 is not an image of this page"},
      {"resources.close", Json{{"rid", 999}}, "resource 999 is not a resource of this page"},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args), CommandResult(std::unexpected(c.error))) << c.name;

  // Closed, then gone with its page.
  EXPECT_EQ(call("resources.close", Json{{"rid", *made}}), CommandResult(Json(nullptr)));
  EXPECT_FALSE(call("image.size", Json{{"rid", *made}}));
  table->clear();
  EXPECT_FALSE(call("image.size", Json{{"rid", *from_body}}));
}

// A table that holds at most three 2 × 1 images (24 bytes): the bound is
// reached through each way of making an image, then freed by a close and by
// the page going.
TEST(PageImageBound, RefusesWhatWouldPassItAndFreesWithCloseAndPageGone) {
  const auto table = std::make_shared<ResourceTable>(ResourceLimits{.image_bytes = 24});
  ServiceTable services;
  add_resource_services(services, table);
  const auto call = [&](const std::string& name, std::variant<Json, Bytes> args) {
    return services.at(name)(CommandCall{name, std::move(args)});
  };
  const Json two_by_one = Json{{"rgba", Bytes(8)}, {"width", 2}, {"height", 1}};
  const std::string full =
      "an image of 2 × 1 pixels needs 8 bytes; the page holds 24 bytes of images of the 24 it may "
      "hold: close the images it no longer uses";

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first page" : "after the page went");
    const auto first = call("image.new", two_by_one);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(call("image.from_bytes", kPng));
    ASSERT_TRUE(call("image.new", two_by_one));  // exactly at the bound
    EXPECT_EQ(table->image_bytes(), 24u);
    EXPECT_EQ(call("image.new", two_by_one), CommandResult(std::unexpected(full)));
    // Decoded, then dropped: nothing more is held.
    EXPECT_EQ(call("image.from_bytes", kPng), CommandResult(std::unexpected(full)));
    EXPECT_EQ(table->size(), 3u);

    ASSERT_TRUE(call("resources.close", Json{{"rid", *first}}));
    EXPECT_TRUE(call("image.new", two_by_one));
    table->clear();
    EXPECT_EQ(table->image_bytes(), 0u);
  }

  // One image larger than the whole bound, refused even by an empty page and
  // before its bytes are read.
  EXPECT_EQ(call("image.new", Json{{"width", 4}, {"height", 2}}),
            CommandResult(std::unexpected(std::string(
                "an image of 4 × 2 pixels needs 32 bytes, more than the 24 bytes of images a page may hold"))));
}

// The default bound, 256 MiB, without allocating it: a stand-in resource
// counts for most of it.
TEST(PageImageBound, DefaultIs256MiB) {
  struct Heavy final : Resource {
    explicit Heavy(std::uint64_t held) : bytes(held) {}
    std::uint64_t image_bytes() const noexcept override { return bytes; }
    std::uint64_t bytes;
  };
  ResourceTable table;
  table.add(std::make_shared<Heavy>(192u * 1024 * 1024));
  EXPECT_TRUE(check_image_room(table, 8192, 2048));  // 64 MiB: exactly the rest
  table.add(std::make_shared<Heavy>(4));
  EXPECT_EQ(check_image_room(table, 8192, 2048),
            (std::expected<void, std::string>(std::unexpected(std::string(
                "an image of 8192 × 2048 pixels needs 67108864 bytes; the page holds 201326596 bytes of "
                "images of the 268435456 it may hold: close the images it no longer uses")))));
}

}  // namespace
