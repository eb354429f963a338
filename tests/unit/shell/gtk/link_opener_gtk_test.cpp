// The GTK link opener against default handlers of the test's own: a
// recording handler for mailto: links and none for tel: links or folders,
// and a session bus address where no bus listens. GIO reads the XDG folders
// once per process, so they are set before its first use, and this test is a
// program of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "support/test_files.hpp"
#include "shell/gtk/link_opener_gtk.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessaly::testing_support;

class GioLinkOpenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempDir;
    const fs::path root = folder->path();
    const fs::path recorder = root / "record-open";
    write_file(recorder, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + (root / "opened.log").string() + "'\n");
    fs::permissions(recorder, fs::perms::owner_all);
    write_file(root / "data/applications/recorder.desktop",
               "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" +
                   recorder.string() + " %u\nMimeType=x-scheme-handler/mailto;\n");
    write_file(root / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/mailto=recorder.desktop\n");
    fs::create_directories(root / "no-system-data");
    fs::create_directories(root / "no-system-config");
    // Only the test's folders: no handler the machine has installed counts.
    for (const auto& [name, sub] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                                    {"XDG_DATA_DIRS", "no-system-data"},
                                    {"XDG_CONFIG_DIRS", "no-system-config"}}) {
      ::setenv(name, (root / sub).c_str(), 1);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  }
  static void TearDownTestSuite() { delete folder; }

  static std::string opened() { return read_file(folder->path() / "opened.log"); }

  static TempDir* folder;
  tessaly::shell::gtk::GioLinkOpener opener;
};

TempDir* GioLinkOpenerTest::folder = nullptr;

TEST_F(GioLinkOpenerTest, ASchemeWithoutAHandlerIsAnErrorThatSaysSo) {
  for (const std::string url : {"tel:+15551234", "TEL:+1"}) {
    const auto answer = opener.open_url(url);
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_EQ(answer.error(), "no application is set to open tel: links");
  }
}

TEST_F(GioLinkOpenerTest, ASchemeWithAHandlerIsHandedToIt) {
  ASSERT_TRUE(opener.open_url("mailto:someone@example.com?subject=Hi").has_value());
  for (int i = 0; i < 100 && opened().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(opened(), "mailto:someone@example.com?subject=Hi\n");
}

// Neither the file manager nor the folder's handler can be had: the page
// learns both steps, each with GLib's message, domain and code.
TEST_F(GioLinkOpenerTest, ARevealThatFailsSaysWhichStepsFailedAndWhy) {
  const fs::path item = folder->path() / "config" / "mimeapps.list";
  const std::string opened_before = opened();
  const auto answer = opener.reveal_item_in_dir(item.string());
  ASSERT_FALSE(answer.has_value());
  const std::string folder_uri = "file://" + item.parent_path().string();
  const std::regex expected(
      "the session bus could not be reached: .+ \\(g-io-error-quark [0-9]+\\); "
      "then the default handler could not open " + folder_uri + ": .+ \\(g-io-error-quark [0-9]+\\)");
  EXPECT_TRUE(std::regex_match(answer.error(), expected)) << answer.error();
  EXPECT_EQ(opened(), opened_before);  // no handler was started
}

}  // namespace
