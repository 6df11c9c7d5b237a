// A name is read one character at a time: a valid UTF-8 character that is
// not a control is copied, a control character is escaped by its code
// point, and a byte that starts no valid character is escaped alone, after
// which reading goes on at the next byte. A name of Latin-1 bytes thus shows
// its ASCII as it is and each other byte as "\xNN".
#include "text/shown_name.h"

namespace moltar {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void AppendHex(std::string* out, unsigned value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out->push_back(kHexDigits[(value >> static_cast<unsigned>(shift)) & 0xF]);
  }
}

}  // namespace

size_t Utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  size_t length;
  unsigned char low = 0x80;  // the second byte's range, narrower after some leads
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const size_t length = Utf8CharacterLength(name.substr(at));
    const auto byte = static_cast<unsigned char>(name[at]);
    if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F))) {
      shown += "\\x";
      AppendHex(&shown, byte, 2);
      ++at;
      continue;
    }
    const unsigned char second = length == 2 ? static_cast<unsigned char>(name[at + 1]) : 0;
    if (byte == 0xC2 && second <= 0x9F) {  // U+0080 to U+009F
      shown += "\\u00";
      AppendHex(&shown, second, 2);
    } else {
      shown += name.substr(at, length);
    }
    at += length;
  }
  return shown;
}

std::optional<std::string> PosixShellWord(std::string_view name) {
  if (ShownName(name) != name) return std::nullopt;
  // A name that a command would take for an option is given as a path.
  std::string word = name.starts_with('-') ? "'./" : "'";
  for (const char c : name) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::optional<std::string> WindowsShellWord(std::string_view name) {
  if (ShownName(name) != name || name.find_first_of("\"%") != std::string_view::npos) {
    return std::nullopt;
  }
  // Backslashes before the closing quote would escape it for the program
  // reading its command line: they are doubled there.
  size_t trailing = 0;
  while (trailing < name.size() && name[name.size() - 1 - trailing] == '\\') ++trailing;
  std::string word = "\"";
  word += name;
  word.append(trailing, '\\');
  word += '"';
  return word;
}

}  // namespace moltar
