// The Linux console's text in a locale's character set other than UTF-8,
// decoded by the C library into Unicode code points: glibc's wchar_t holds
// them, as __STDC_ISO_10646__ says, where POSIX leaves it open.
#include "platform_posix.h"

#include <cwchar>

namespace platform {

#ifndef __STDC_ISO_10646__
#error "wchar_t does not hold Unicode code points here"
#endif
// In the locale that console_code_page() made the program's own.
character decode_in_code_page(unsigned, const char* bytes, std::size_t count) {
  character c;
  std::mbstate_t state{};
  wchar_t wide = 0;
  std::size_t length = std::mbrtowc(&wide, bytes, count, &state);
  if (length == static_cast<std::size_t>(-2)) {
    c.state = character::cut_short;
  } else if (length != static_cast<std::size_t>(-1)) {
    c.state = character::valid;
    c.length = length == 0 ? 1 : length;  // the zero byte
    c.code_point = static_cast<std::uint32_t>(wide);
  }
  return c;
}

}  // namespace platform
