// The real program under its own X server: it opens its window, and Esc
// ends it.

#include <gtest/gtest.h>

#include "E2E.h"

using namespace testing_support;

TEST(EndToEnd, OpensItsWindowAndEscEndsIt) {
  XvfbServer x;
  ASSERT_TRUE(x.ok());
  AppProcess p(x, std::string(MOSAIC_BIN_DIR) + "/mosaic");
  ASSERT_TRUE(startedUp(p));
  // Give it a few frames, then quit.
  sleepMs(500);
  EXPECT_TRUE(p.running());
  p.xdotool("key --window " + p.windowId() + " Escape");
  EXPECT_EQ(p.waitExit(), 0) << p.err();
  auto lines = splitLines(p.out());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "key 27");
  EXPECT_TRUE(fileExists(p.dataFolder() + "/_settings.xml"));
}
