// SPDX-License-Identifier: MIT
#include "hestra/player.hpp"

#include <gtest/gtest.h>

#include "hestra/door.hpp"
#include "tests/node_fixture.hpp"

using namespace hestra;

using News = NodeTest;

// Checks that AddNewsEntry appends the entry and then this divider to LOGNOW.TXT in lordDir, each
// ended by CR LF, and that an existing file is found whatever the case of its name.
static const std::string kDivider = "`.                                `2-`0=`2-`0=`2-`0=`2-";

TEST_F(News, AnEntryIsTheTextAndLordsDivider) {
  ASSERT_EQ(kDivider.size(), 55u);
  doorInfo.lordDir = "C:\\";
  AddNewsEntry("`2Gwen `0drank at `%Hestra's`0.");
  // An empty entry still writes its own blank line before the divider.
  AddNewsEntry("");
  EXPECT_EQ(ReadFile("LOGNOW.TXT"),
            "`2Gwen `0drank at `%Hestra's`0.\r\n" + kDivider + "\r\n\r\n" + kDivider + "\r\n");
}

TEST_F(News, TheDaysNewsIsAppendedToUnderItsOwnName) {
  WriteFile("lognow.txt", "Yesterday\r\n");
  doorInfo.lordDir = "C:\\";
  AddNewsEntry("Today");
  EXPECT_EQ(ReadFile("lognow.txt"), "Yesterday\r\nToday\r\n" + kDivider + "\r\n");
  EXPECT_FALSE(Exists("LOGNOW.TXT"));
}
