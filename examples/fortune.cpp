// SPDX-License-Identifier: MIT
// Madame Orva's tent: an IGM on the door kit that shows a screen file, reads a line, draws
// random amounts, changes several of the player's numbers and writes LORD's news.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <hestra/kit.hpp>

namespace {

constexpr std::int32_t kReadingPrice = 5;

// The cards favour a question of an even number of letters.
bool Favoured(const std::string& question) {
  return !question.empty() && question.size() % 2 == 0;
}

void GoodFortune() {
  std::int32_t found = 0;
  hestra::RandomAmountByLevel(1, found);
  hestra::AdjustGold(hestra::kAdd, found);
  hestra::AdjustCharm(hestra::kAdd, 1);
  hestra::PrintPipeText("|14|\"The Sun!\" |7|You will find |14|" + std::to_string(found) +
                            " gold|7| on the road home, and your smile grows warmer.",
                        1);
  hestra::AddNewsEntry("`2" + hestra::playerRecord.name.Trimmed() +
                       " `%left Madame Orva's tent smiling.");
}

void BadFortune() {
  std::int16_t wound = 0;
  hestra::RandomAmountByHitPoints(1, wound);
  hestra::TakeDamage(wound);
  std::int32_t lesson = 0;
  hestra::RandomAmountByExperience(1, lesson);
  hestra::AdjustExperience(hestra::kAdd, lesson);
  hestra::PrintPipeText("|12|\"The Tower.\" |7|A tent pole falls on your head. You learn |11|" +
                            std::to_string(lesson) + "|7| things about tent poles.",
                        1);
  hestra::AddNewsEntry("`2" + hestra::playerRecord.name.Trimmed() +
                       " `4was hit by a tent pole at Madame Orva's.");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("Usage: fortune-tent /CP<config directory> /N<node>\n");
    std::fputs(hestra::SettingsHelp().c_str(), stdout);
    return 0;
  }
  hestra::doorInfo.doorName = "Madame Orva's Tent";
  hestra::doorInfo.doorVersion = "1.0";
  hestra::StartDoor(argc, argv);

  // The screen file lies in the kit's directory. DisplayFile would pick .CLR or .BBS itself
  // for a name without a dot, but the directory's path may hold one.
  std::string screen = hestra::doorInfo.ansi == 1 ? "FORTUNE.CLR" : "FORTUNE.BBS";
  std::int16_t found = 0;
  hestra::DisplayFile(hestra::doorInfo.kitDir.Trimmed() + screen, 1, found);
  if (found == 0) hestra::PrintText(13, 0, 0, "A purple tent. Madame Orva beckons.", 1);
  if (hestra::playerRecord.gold < kReadingPrice) {
    hestra::PrintText(7, 0, 0, "\"Five gold, dearie. Come back when you have it.\"", 1);
    hestra::PressAKey();
    hestra::EndDoor(1);
  }
  hestra::AdjustGold(hestra::kSubtract, kReadingPrice);
  std::string question;
  hestra::LineInput("Ask the cards: ", question);
  if (Favoured(question)) {
    GoodFortune();
  } else {
    BadFortune();
  }
  hestra::PressAKey();
  hestra::EndDoor(1);
}
