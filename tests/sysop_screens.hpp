// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "game/version.hpp"

namespace hestra {

// The sysop's console at each screen of the whole visit that RealCallers plays, rows 1 to 24
// with the blanks at their ends and the empty rows below the last text left out: what every
// way in must show the caller.
inline const std::vector<std::vector<std::string>> kSysopScreens = {
    {
        "Welcome Ren\u00e9e\u00a0Gwen",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "Hestra's Tavern - LORD InGameModule",
        "Version - " + std::string(kReleaseVersion),
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "Written By :",
        "The Hestra's Tavern developers",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "Copyright (C) 2026 The Hestra's Tavern developers",
        "",
        "",
        "Press a key ...",
    },
    {
        "The Search for Hestra's Tavern",
        "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-",
        "You have heard much about Hestra's Tavern. A nice,",
        "peaceful tavern nestled in the middle of the forest.",
        "You have heard about Hestra's legendary cooking skills. How she",
        "made Barak lose a jousting tournament because he stopped to",
        "to eat there before the final match. He ate so much, he couldn't",
        "fit into his armour and had to forfeit!",
        "",
        "Do you wish to travel to Hestra's Tavern?",
        "",
        "[Y]es, travel to Hestra's Tavern!",
        "[N]o, head back home.",
    },
    {
        "You venture deep into the heart of the forest.",
        "As you approach Hestra's Tavern, you smell the sweet aroma of",
        "roasted wild boar mixed in with the smell of fresh",
        "bread and a variety of spices and herbs. You cannot",
        "control yourself, your mouth begins to water and your stomach",
        "begins to rumble. You quicken your step and hastily enter.",
        "",
        "Press a key ...",
    },
    {
        "The tavern is filled with people. You notice familiar",
        "as well as strange faces among the crowd. You make your way",
        "through the crowd and sit yourself down at the bar.",
        "",
        "After serving a few guests, Hestra, as cheery as ever, comes over",
        "to you and says :",
        "",
        "           So what can we do for our brave warrior today?",
        "",
        "[A]sk for some food.",
        "[O]rder a drink.",
        "[Y]our Stats!",
        "[N]o thanks. I was just on my way out.",
    },
    {
        "All drinks are 10 gold pieces! We have :",
        "",
        "[1]Drakhnor Ale",
        "[2]Medusa's Margarita",
        "[3]Dragon's Eye Tequila",
        "[C]hanged my mind. I'm not really in the mood.",
    },
    {
        "Hestra hands you a glass bubbling with the exotic drink. You finish",
        "the beverage so quickly, the tavern-goers look on with amazement!",
        "",
        "You feel INVINCIBLE! Defense points have increased.",
        "",
        "Hestra brings you the bill.",
        "You happily hand Hestra the money. She happily accepts.",
        "",
        "Press a key ...",
    },
    {
        "After serving a few guests, Hestra, notices that you need something",
        "else. She comes over to you and says :",
        "",
        "           Can I help you with something else?",
        "           Anything. You name it!",
        "",
        "[A]sk for some food",
        "[O]rder a drink",
        "[Y]our Stats!",
        "[N]o Thanks. I was just on my way out.",
    },
    {
        "Saying Goodbye",
        "-=-=-=-=-=-=-=-",
        "You had a really nice time at Hestra's Tavern but",
        "it is time to leave and continue your quest to slay",
        "the RED Dragon! You bid Hestra farewell. She is as",
        "sad to see you leave as you are to leave her.",
        "Reluctantly, you start walking back to town.",
        "",
        "You think to yourself :",
        "",
        "           Maybe I'll come back later!!",
        "",
        "A smile graces your lips. You continue on your trek back to town.",
        "",
        "",
        "Press a key ...",
    },
    {
        "Thanks for using HESTRA'S TAVERN - InGameModule",
        "Copyright (C) 2026 The Hestra's Tavern developers",
        "",
        "",
        "",
        "Built on the Hestra door kit for LORD on Linux",
        "",
        "Press a key ...",
    },
};

}  // namespace hestra
