/*
 * Builds one JSON object's text pair by pair, escaping keys and string values through JsonString.
 */
#include "cli/json_object_writer.h"

#include "base/json_string.h"

namespace halvane::cli {

void JsonObjectWriter::AddKey(std::string_view key) {
  // Text longer than one character already holds a pair, so a comma separates the new key from it.
  if (text_.size() > 1)
    text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

void JsonObjectWriter::AddString(std::string_view key, std::string_view value) {
  AddKey(key);
  text_ += JsonString(value);
}

void JsonObjectWriter::AddNumber(std::string_view key, uint64_t value) {
  AddKey(key);
  text_ += std::to_string(value);
}

void JsonObjectWriter::AddBool(std::string_view key, bool value) {
  AddKey(key);
  text_ += value ? "true" : "false";
}

}  // namespace halvane::cli
