#include "base/text_rules.hpp"
#include "platform/linux/single_instance.hpp"

namespace corvane {

std::string handover_text(std::string_view working_directory,
                          const std::vector<std::string>& args) {
  std::string text(working_directory);
  text += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text += '|';
    text += args[i];
  }
  text += '\0';
  return text;
}

HandOver split_handover(std::span<const std::uint8_t> data) {
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  bytes = bytes.substr(0, bytes.find('\0'));
  const std::string text = utf8_lossy(bytes);

  // Nothing is escaped: every "|" splits, so an argument holding one arrives as two.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
    pieces.push_back(text.substr(start, bar - start));
  }
  pieces.push_back(text.substr(start));

  HandOver handover;
  handover.working_directory = std::move(pieces.front());
  handover.args.assign(std::make_move_iterator(pieces.begin() + 1),
                       std::make_move_iterator(pieces.end()));
  return handover;
}

}  // namespace corvane
