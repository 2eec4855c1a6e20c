#pragma once
#include <string>
#include <string_view>

namespace corvane::zip {

// Names stored without the UTF-8 flag are in the original IBM PC code page.
std::string decode_code_page_437(std::string_view bytes);

}  // namespace corvane::zip
