// SPDX-License-Identifier: MIT
#include "hestra/player.hpp"

#include <string>

#include "hestra/door.hpp"
#include "player/shared_files.hpp"

namespace hestra {

// LORD's divider: "`." and 32 blanks, then "`2-`0=" three times and "`2-".
static std::string NewsDivider() {
  std::string divider = "`." + std::string(32, ' ');
  for (int i = 0; i < 3; ++i) divider += "`2-`0=";
  return divider + "`2-";
}

// The text and the divider are appended as two separate lines, so the next entry starts below the
// divider. The directory and the file name are joined directly, so lordDir has to end in its
// separator.
void AddNewsEntry(std::string_view text) {
  std::string path = doorInfo.lordDir.Trimmed() + "LOGNOW.TXT";
  HostFile news = OpenSharedFile(path, 99, kTextAppendMode, 0);
  WriteTextLine(news, text);
  WriteTextLine(news, NewsDivider());
  CloseSharedFile(news);
}

}  // namespace hestra
