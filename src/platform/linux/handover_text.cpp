/*
 * Builds and reads the message a later launch hands to the running copy. handover_text joins the
 * working directory and the arguments with "|" and ends them with a NUL; handover_data then
 * appends "NAME=VALUE\0" entries for the activation token and the startup id. split_handover
 * reverses both steps: the text runs up to the first NUL, and the entries follow it.
 */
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
  // This NUL is what split_handover looks for to tell the text from the activation entries
  // appended after it.
  text += '\0';
  return text;
}

namespace {

constexpr std::string_view activation_token_key = "XDG_ACTIVATION_TOKEN=";
constexpr std::string_view startup_id_key = "DESKTOP_STARTUP_ID=";

void add_entry(std::string& data, std::string_view key, std::string_view value) {
  // An empty value adds no entry, so the reading side leaves that field at its default.
  if (value.empty()) return;
  data += key;
  data += value;
  data += '\0';
}

// The entries "NAME=VALUE\0" after the text.
WindowActivation read_activation(std::string_view entries) {
  WindowActivation activation;
  while (!entries.empty()) {
    const auto end = entries.find('\0');
    const std::string_view entry = entries.substr(0, end);
    if (entry.starts_with(activation_token_key))
      activation.activation_token = utf8_lossy(entry.substr(activation_token_key.size()));
    else if (entry.starts_with(startup_id_key))
      activation.startup_id = utf8_lossy(entry.substr(startup_id_key.size()));
    // A last entry without its closing NUL is still read before the loop stops.
    if (end == std::string_view::npos) break;
    entries.remove_prefix(end + 1);
  }
  return activation;
}

}  // namespace

std::string handover_data(std::string_view text, const WindowActivation& activation) {
  std::string data(text);
  add_entry(data, activation_token_key, activation.activation_token);
  add_entry(data, startup_id_key, activation.startup_id);
  return data;
}

HandOver split_handover(std::span<const std::uint8_t> data) {
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  const auto nul = bytes.find('\0');
  const WindowActivation activation =
      nul == std::string_view::npos ? WindowActivation{} : read_activation(bytes.substr(nul + 1));
  // With no NUL at all, the whole data is the text and the activation stays empty.
  bytes = bytes.substr(0, nul);
  const std::string text = utf8_lossy(bytes);

  // Nothing is escaped: every "|" splits, so an argument holding one arrives as two.
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // For example, "/home|a|b" gives the directory "/home" and the args "a" and "b". Text with no
  // "|" still yields one piece, so front() below always exists.
  for (std::size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1) {
    pieces.push_back(text.substr(start, bar - start));
  }
  pieces.push_back(text.substr(start));

  HandOver handover;
  handover.working_directory = std::move(pieces.front());
  handover.args.assign(std::make_move_iterator(pieces.begin() + 1),
                       std::make_move_iterator(pieces.end()));
  handover.activation = activation;
  return handover;
}

}  // namespace corvane
