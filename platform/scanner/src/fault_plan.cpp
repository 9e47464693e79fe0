/*
 * Turns the text of a fault plan into rules and decides, for one call, which failure code to
 * inject. ParseFaultPlan cuts the text into items, ParseRule and ParseId read each one, and the
 * resulting vector goes to FaultFor, which returns the code of the first rule that fits. Nothing
 * is kept between calls, so the order of the rules in the text decides which code wins.
 */
#include "fault_plan.h"

#include <algorithm>
#include <charconv>

namespace scan {
namespace {

bool ParseId(std::string_view text, uint8_t* id) {
  if (text.size() == 1) {
    *id = static_cast<uint8_t>(text[0]);
    return *id != 0;
  }
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + 2, text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 255)
      return false;
    *id = static_cast<uint8_t>(value);
    return true;
  }
  return false;
}

bool ParseRule(std::string_view text, FaultRule* rule) {
  // Splitting at the last '=' lets '=' be the identifier: "SCAN_GetDecoderParams:==5" gives id '='
  // and code 5.
  size_t eq = text.rfind('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  std::string_view target = text.substr(0, eq);
  std::string_view code = text.substr(eq + 1);
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), rule->code);
  if (ec != std::errc() || end != code.data() + code.size() || rule->code == 0) return false;
  // The identifier may itself be ':' or '=', so split at the first ':' after the call name.
  size_t colon = target.find(':');
  rule->call = std::string(target.substr(0, colon));
  if (rule->call.rfind("SCAN_", 0) != 0) return false;
  if (colon != std::string_view::npos) {
    uint8_t id = 0;
    if (!ParseId(target.substr(colon + 1), &id)) return false;
    rule->id = id;
  }
  return true;
}

}  // namespace

std::vector<FaultRule> ParseFaultPlan(std::string_view text, std::string* error) {
  std::vector<FaultRule> rules;
  size_t pos = 0;
  while (pos < text.size()) {
    // An item ends at ';' or a blank, so the decoder ';' has to be written as 0x3B.
    size_t stop = text.find_first_of("; \t\n", pos);
    if (stop == std::string_view::npos) stop = text.size();
    std::string_view item = text.substr(pos, stop - pos);
    pos = stop + 1;
    if (item.empty()) continue;
    FaultRule rule;
    if (ParseRule(item, &rule)) {
      rules.push_back(rule);
    } else if (error != nullptr) {
      *error += "ignored rule \"" + std::string(item) + "\" (expected SCAN_Call[:id]=code)\n";
    }
  }
  return rules;
}

int32_t FaultFor(const std::vector<FaultRule>& rules, std::string_view call,
                 const std::vector<uint8_t>& ids) {
  for (const FaultRule& rule : rules) {
    if (rule.call != call) continue;
    // A rule without an id fits every call of that name; one with an id never fits when `ids` is
    // empty.
    if (!rule.id || std::find(ids.begin(), ids.end(), *rule.id) != ids.end()) return rule.code;
  }
  return 0;
}

}  // namespace scan
