#include "terminal_choice.h"

namespace installer {

namespace {

bool Names(const ConnectedTerminal& t, const std::string& selector) {
  std::string wanted, have;
  if (!CanonicalDevice(selector, &wanted)) return false;
  for (const std::string* field : {&t.selector, &t.name, &t.guid, &t.address})
    if (CanonicalDevice(*field, &have) && have == wanted) return true;
  return false;
}

}  // namespace

TerminalChoice::TerminalChoice(std::string fixed) : fixed_(!fixed.empty()), chosen_(std::move(fixed)) {
  lastSeen_.selector = lastSeen_.name = chosen_;
}

const ConnectedTerminal* TerminalChoice::Find(const std::string& selector) const {
  if (selector.empty()) return nullptr;
  for (const auto& t : connected_)
    if (t.selector == selector) return &t;
  for (const auto& t : connected_)
    if (Names(t, selector)) return &t;
  return nullptr;
}

const ConnectedTerminal* TerminalChoice::Shown() const {
  // The very terminal seen before, though its name is now shared and its selector another.
  if (!lastSeen_.address.empty()) {  // seen at least once
    for (const auto& t : connected_)
      if (t.guid == lastSeen_.guid && t.address == lastSeen_.address && t.name == lastSeen_.name) return &t;
  }
  return Find(chosen_);
}

bool TerminalChoice::Update(std::vector<ConnectedTerminal> connected) {
  connected_ = std::move(connected);
  const std::string before = chosen_;
  if (const ConnectedTerminal* shown = Shown()) {
    lastSeen_ = *shown;
    // Its selector may change kind (a second terminal of its name came): keep it unambiguous.
    if (!fixed_) chosen_ = shown->selector;
  } else if (!fixed_ && !picked_ && !connected_.empty()) {
    chosen_ = connected_.front().selector;
    lastSeen_ = connected_.front();
  }
  return chosen_ != before;
}

bool TerminalChoice::Pick(const std::string& selector) {
  const ConnectedTerminal* t = fixed_ ? nullptr : Find(selector);
  if (t == nullptr) return false;
  picked_ = true;
  lastSeen_ = *t;
  if (t->selector == chosen_) return false;
  chosen_ = t->selector;
  return true;
}

}  // namespace installer
